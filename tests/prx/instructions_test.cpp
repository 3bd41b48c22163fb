// The instruction check of the console files on code the mipsel cross tools
// really produce: each snippet is assembled (or compiled) and disassembled
// the way tools/prx/check.sh disassembles a console file, and the check must
// refuse exactly the instructions the console's CPU may lack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "tools/prx/check.h"

namespace {

#if defined(KELBO_CROSS_GCC) && defined(KELBO_CROSS_OBJDUMP)

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) ADD_FAILURE() << "failed: " << cmd << "\n" << out;
    return out;
}

// The disassembly of `source` built by `compiler` with `flags` (a language
// given with -x).
std::string disassemble(const std::string& compiler, const std::string& flags, const std::string& source) {
    char dir[] = "/tmp/kelbo-insn-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        ADD_FAILURE() << "mkdtemp";
        return "";
    }
    const std::string src = std::string(dir) + "/snippet", obj = std::string(dir) + "/snippet.o";
    std::ofstream(src) << source << "\n";
    run(compiler + " " + flags + " -c " + src + " -o " + obj + " 2>&1");
    const std::string text = run(std::string(KELBO_CROSS_OBJDUMP) + " -d -M no-aliases " + obj + " 2>&1");
    std::remove(src.c_str());
    std::remove(obj.c_str());
    rmdir(dir);
    return text;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

TEST(ConsoleInstructions, EachForbiddenKindIsRefusedByName) {
    const struct {
        const char* target;  // instruction set, ABI and float mode
        const char* code;
        const char* mnemonic;  // the instruction the check must name
        const char* fault;     // empty: accepted
    } cases[] = {
        {"-march=mips2 -mabi=32 -msoft-float", "addiu $2,$2,1\nlw $3,0($4)\nbeql $2,$0,1f\nsync\n1: jr $31\nnop", "addiu", ""},
        {"-march=mips2 -mabi=32 -msoft-float", "teq $2,$3", "teq", "trap instruction"},
        {"-march=mips2 -mabi=32 -msoft-float", "tnei $2,5", "tnei", "trap instruction"},
        {"-march=mips2 -mabi=32 -msoft-float", "tltu $2,$3", "tltu", "trap instruction"},
        {"-march=mips2 -mabi=32 -msoft-float", "ll $2,0($4)", "ll", "ll/sc"},
        {"-march=mips2 -mabi=32 -msoft-float", "sc $2,0($4)", "sc", "ll/sc"},
        {"-march=mips2 -mabi=32 -mhard-float", "lwc1 $f0,0($4)", "lwc1", "floating point"},
        {"-march=mips2 -mabi=32 -mhard-float", "add.s $f0,$f2,$f4", "add.s", "floating point"},
        {"-march=mips2 -mabi=32 -mhard-float", "bc1t 1f\nnop\n1: nop", "bc1t", "floating point"},
        {"-march=mips3 -mabi=32 -msoft-float", "daddu $2,$3,$4", "daddu", "64-bit operation"},
        {"-march=mips3 -mabi=64 -msoft-float", "ld $2,0($4)", "ld", "64-bit operation"},
        {"-march=mips3 -mabi=32 -msoft-float", "dsll32 $2,$3,4", "dsll32", "64-bit operation"},
        {"-march=mips32r2 -mabi=32 -msoft-float", "seb $2,$3", "seb", "outside MIPS II"},
        {"-march=mips4 -mabi=32 -msoft-float", "movz $2,$3,$4", "movz", "outside MIPS II"},
    };
    for (const auto& c : cases) {
        const std::string text =
            disassemble(KELBO_CROSS_GCC, std::string("-x assembler -mno-abicalls ") + c.target, c.code);
        std::map<std::string, size_t> mnemonics;
        const std::vector<std::string> faults = prx::check_disassembly(text, 0x1000, &mnemonics);
        EXPECT_EQ(mnemonics.count(c.mnemonic), 1u) << c.code << ": " << c.mnemonic << " not listed in\n" << text;
        if (*c.fault == '\0') {
            EXPECT_TRUE(faults.empty()) << c.code << "\n" << joined(faults);
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << c.code << "\n" << joined(faults) << text;
        EXPECT_NE(faults[0].find(std::string("(") + c.mnemonic), std::string::npos) << faults[0];
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
}

// A division in C++: GCC traps a zero divisor unless told not to. The
// console's flags must leave no trap, and the check must see the one GCC
// adds without them.
TEST(ConsoleInstructions, DivisionsCompileWithoutTrapsUnderTheConsoleFlags) {
    const char* source = "int quotient(int a, int b) { return a / b; }\n"
                         "unsigned rest(unsigned a, unsigned b) { return a % b; }\n";
    const std::string flags = KELBO_CONSOLE_CXX_FLAGS;
    ASSERT_NE(flags.find("-mno-check-zero-division"), std::string::npos);

    std::map<std::string, size_t> with_console_flags;
    const std::string text = disassemble(KELBO_CROSS_GXX, "-x c++ " + flags, source);
    const std::vector<std::string> clean = prx::check_disassembly(text, 0x1000, &with_console_flags);
    EXPECT_TRUE(clean.empty()) << joined(clean) << text;
    EXPECT_EQ(with_console_flags.count("div"), 1u) << text;
    EXPECT_EQ(with_console_flags.count("divu"), 1u) << text;

    std::string trapping = flags;
    trapping.replace(trapping.find("-mno-check-zero-division"), 24, "-mcheck-zero-division");
    const std::vector<std::string> traps =
        prx::check_disassembly(disassemble(KELBO_CROSS_GXX, "-x c++ " + trapping, source), 0x1000);
    ASSERT_EQ(traps.size(), 2u) << joined(traps);
    for (const std::string& f : traps) EXPECT_NE(f.find("(teq"), std::string::npos) << f;
}

#else

TEST(ConsoleInstructions, NeedTheMipselCrossTools) {
    GTEST_SKIP() << "no mipsel cross compiler and objdump found when this build was configured";
}

#endif

}  // namespace
