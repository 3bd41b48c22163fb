// kelbo-prxcheck --nids TABLE [--name NAME] [--version MAJOR.MINOR] [--late LIB]... [--disassembly FILE] MODULE.prx
// Prints every fault and exits 1 when there is any.
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "tools/prx/check.h"
#include "tools/prx/file_io.h"

// Parses the options, loads the table and the module, runs check_prx, optionally checks a
// disassembly, and prints the faults. It exits 2 on a usage error, 1 on an unreadable input or any
// fault, and 0 otherwise.
int main(int argc, char** argv) {
    std::string nids_path, disasm_path, module;
    prx::CheckOptions opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option with no value after it falls through to the usage branch, as do a second
        // module path and any unknown argument starting with '-'.
        if (a == "--nids" && i + 1 < argc) nids_path = argv[++i];
        else if (a == "--name" && i + 1 < argc) opt.expect_name = argv[++i];
        else if (a == "--version" && i + 1 < argc) opt.expect_version = argv[++i];
        else if (a == "--late" && i + 1 < argc) opt.late_libraries.push_back(argv[++i]);
        else if (a == "--disassembly" && i + 1 < argc) disasm_path = argv[++i];
        else if (module.empty() && a[0] != '-') module = a;
        else {
            fprintf(stderr, "usage: kelbo-prxcheck --nids TABLE [--name NAME] [--version MAJOR.MINOR] [--late LIB]... [--disassembly FILE] MODULE.prx\n");
            return 2;
        }
    }
    if (nids_path.empty() || module.empty()) {
        fprintf(stderr, "kelbo-prxcheck: --nids and a module file are required\n");
        return 2;
    }
    prx::NidTable table;
    std::string err;
    if (!table.load(nids_path, err)) {
        fprintf(stderr, "kelbo-prxcheck: %s: %s\n", nids_path.c_str(), err.c_str());
        return 1;
    }
    prx::Bytes file;
    if (!prx::read_file(module, file)) {
        fprintf(stderr, "kelbo-prxcheck: cannot read %s\n", module.c_str());
        return 1;
    }
    prx::CheckResult res = prx::check_prx(file, table, opt);
    // The disassembly is checked only when the image is non-empty. A failure to read it becomes a
    // fault, not an early exit.
    if (!disasm_path.empty() && res.image.size() > 0) {
        prx::Bytes text;
        std::map<std::string, size_t> mnemonics;
        if (!prx::read_file(disasm_path, text)) res.faults.push_back("cannot read the disassembly " + disasm_path);
        else
            for (const std::string& f :
                 prx::check_disassembly(std::string(text.begin(), text.end()), res.image.size(), &mnemonics))
                res.faults.push_back("disassembly: " + f);
        // Every mnemonic of the code, so that a reader sees what the CPU is asked to run.
        size_t total = 0;
        std::string list;
        // The map keeps mnemonics in alphabetical order: {addiu: 3, jr: 1} prints "4 instructions,
        // 2 mnemonics: addiu 3, jr 1".
        for (const auto& [m, n] : mnemonics) {
            total += n;
            list += (list.empty() ? "" : ", ") + m + " " + std::to_string(n);
        }
        printf("%s: %zu instructions, %zu mnemonics: %s\n", module.c_str(), total, mnemonics.size(), list.c_str());
    }
    // Every fault is printed before the exit code is decided.
    for (const std::string& f : res.faults) fprintf(stderr, "%s: %s\n", module.c_str(), f.c_str());
    if (!res.ok()) {
        fprintf(stderr, "%s: %zu fault(s)\n", module.c_str(), res.faults.size());
        return 1;
    }
    // This summary is printed only when there are no faults.
    printf("%s: ok: %zu bytes, image %u bytes, %zu relocations, %u exported and %u imported functions from %u libraries\n",
           module.c_str(), file.size(), res.image.size(), res.image.rels.size(), res.export_functions,
           res.import_functions, res.import_libraries);
    return 0;
}
