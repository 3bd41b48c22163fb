// The identifier table: every identifier derived from a name is that name's
// digest, the headers' identifiers agree with it, and malformed tables are
// refused.
#include <gtest/gtest.h>

#include <set>

#include "platform/menu.h"
#include "platform/module.h"
#include "tools/prx/nid_table.h"
#include "tools/prx/sha1.h"

namespace {

// Loads the table from the source tree's platform/calls.def. A failed load is recorded as a test
// failure with the parser's message, and the table is still returned so each caller goes on to its
// own checks. EXPECT is used because gtest's ASSERT macros cannot appear in a function that
// returns a value.
prx::NidTable load_table() {
    prx::NidTable t;
    std::string err;
    EXPECT_TRUE(t.load(std::string(KELBO_SOURCE_DIR) + "/platform/calls.def", err)) << err;
    return t;
}

// Checks the digest against fixed known values, then checks that nid_of gives fixed identifiers
// for two names. The digest results are shown as hex text.
TEST(Sha1, KnownDigestsAndIdentifiers) {
    auto hexof = [](std::string_view s) {
        std::string out;
        char b[3];
        // The comma operator runs snprintf and the append in one loop body. Each byte becomes two
        // lowercase hex digits, so the 20-byte digest gives 40 characters.
        for (uint8_t v : prx::sha1(s)) snprintf(b, sizeof b, "%02x", v), out += b;
        return out;
    };
    EXPECT_EQ(hexof(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hexof("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Two blocks: the padding spills into a second 64-byte block.
    EXPECT_EQ(hexof("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(prx::nid_of("sceIoWrite"), 0x42EC03ACu);
    EXPECT_EQ(prx::nid_of("module_start"), 0xD632ACDBu);
}

TEST(NidTable, DerivedIdentifiersAreTheDigestOfTheirName) {
    const prx::NidTable t = load_table();
    // Counts the rows marked sha1. Requiring more than 40 means a table whose loader never sets
    // from_sha1 cannot pass this test.
    int derived = 0;
    for (const prx::NidRow& r : t.rows) {
        if (r.from_sha1) {
            EXPECT_EQ(r.nid, prx::nid_of(r.name)) << r.library << " " << r.name;
            ++derived;
        } else {
            // A given identifier that is the digest should say so.
            EXPECT_NE(r.nid, prx::nid_of(r.name)) << r.name << " is derived; mark it sha1";
        }
    }
    EXPECT_GT(derived, 40);
}

// Checks that every listed library has at least one row. It then checks that the names the headers
// use resolve to the same library and identifier as the table.
TEST(NidTable, CoversEveryLibraryAndAgreesWithTheHeaders) {
    const prx::NidTable t = load_table();
    for (const char* lib : {"IoFileMgrForKernel", "ThreadManForKernel", "sceCtrl_driver", "sceDisplay_driver",
                            "UtilsForKernel", "SysMemForKernel", "InitForKernel", "LoadCoreForKernel",
                            "ModuleMgrForKernel", "sceSysEventForKernel", "SysclibForKernel", "KUBridge", "trevaMenu",
                            "syslib"})
        EXPECT_TRUE(t.has_library(lib)) << lib;
    // Pairs each header constant with the name and library it must match. sceIoWrite uses a
    // literal instead, the same value the Sha1 test pins.
    const struct {
        const char* name;
        const char* library;
        uint32_t nid;
    } header[] = {
        {"module_start", "syslib", NID_MODULE_START},
        {"module_stop", "syslib", NID_MODULE_STOP},
        {"module_info", "syslib", NID_MODULE_INFO},
        {"kuKernelGetModel", "KUBridge", NID_KU_KERNEL_GET_MODEL},
        {"menu_setup", "trevaMenu", NID_MENU_SETUP},
        {"menu_acquire_display", "trevaMenu", NID_MENU_ACQUIRE_DISPLAY},
        {"menu_print", "trevaMenu", NID_MENU_PRINT},
        {"menu_fill_rect", "trevaMenu", NID_MENU_FILL_RECT},
        {"menu_frame_rect", "trevaMenu", NID_MENU_FRAME_RECT},
        {"sceIoWrite", "IoFileMgrForKernel", 0x42EC03ACu},
    };
    for (const auto& h : header) {
        // by_name gives null for a name the table lacks. The ASSERT ends this test there, so the
        // dereferences below never see null.
        const prx::NidRow* r = t.by_name(h.name);
        ASSERT_NE(r, nullptr) << h.name;
        EXPECT_EQ(r->library, h.library) << h.name;
        EXPECT_EQ(r->nid, h.nid) << h.name;
    }
}

// Each malformed text must make parse return false and leave an err containing the expected
// phrase. One case uses a name repeated across libraries, another an identifier repeated within
// one library.
TEST(NidTable, RefusesMalformedTables) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"KELBO_EXPORT(lib, 0x00000001, given, a, s)\nKELBO_EXPORT(lib2, 0x00000002, given, a, s)\n", "listed twice"},
        {"KELBO_EXPORT(lib, 0x00000001, given, a, s)\nKELBO_EXPORT(lib, 0x00000001, given, b, s)\n",
         "listed twice in lib"},
        {"KELBO_EXPORT(lib, 0x0001, given, a, s)\n", "eight hex digits"},
        {"KELBO_EXPORT(lib, 0x0000000G, given, a, s)\n", "eight hex digits"},
        {"KELBO_EXPORT(lib, 0x00000001, guessed, a, s)\n", "neither sha1 nor given"},
        {"KELBO_KERNEL(lib, 0x00000001, given, a)\n", "separated by commas"},
        // The parameters' parenthesis ends the leading columns: a row cut short there lacks its service.
        {"KELBO_KERNEL(lib, 0x00000001, given, a, (int x, int y))\n", "separated by commas"},
        {"KELBO_KERNAL(lib, 0x00000001, given, a, s)\n", "unknown kind KELBO_KERNAL"},
        {"a\tlib\t0x00000001\tgiven\n", "expected a row"},
        {"KELBO_EXPORT(lib, 0x00000001, given, a, s\n", "expected a row"},
        {"// only a comment\n#define X\n", "no rows"},
    };
    for (const auto& c : cases) {
        prx::NidTable t;
        std::string err;
        // parse works on text directly, so these cases need no file.
        EXPECT_FALSE(t.parse(c.text, err)) << c.text;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " -> " << err;
    }
    prx::NidTable t;
    std::string err;
    // Comment lines, preprocessor lines, leading spaces and blank lines are skipped. A KERNEL row
    // may carry extra columns and a parenthesised parameter list. One identifier may appear in two
    // libraries under different names. A row marked sha1 is not checked against the digest at
    // parse time.
    EXPECT_TRUE(t.parse("// header\n#ifndef X\n  KELBO_KERNEL(lib, 0x00000001, given, b, io, B, int32_t, (int32_t a, "
                        "void* p))\n\nKELBO_EXPORT(other, 0x00000001, sha1, c, modules)\n",
                        err))
        << err;
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].name, "b");
    EXPECT_EQ(t.rows[0].library, "lib");
    // kind holds the macro name without its KELBO_ prefix.
    EXPECT_EQ(t.rows[0].kind, "KERNEL");
    EXPECT_EQ(t.rows[0].service, "io");
    EXPECT_FALSE(t.rows[0].from_sha1);
    EXPECT_EQ(t.rows[1].kind, "EXPORT");
    EXPECT_TRUE(t.rows[1].from_sha1);
}

}  // namespace
