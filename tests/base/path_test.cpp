// Paths in the one spelling the FAT driver reaches, and the move guard that
// compares them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/path.h"

namespace {

struct CanonicalCase {
    const char* in;
    int32_t result;
    const char* out;
};
void PrintTo(const CanonicalCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class Canonical : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(Canonical, OneSpellingPerFolder) {
    const CanonicalCase& c = GetParam();
    char out[256];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(canonical_path(c.in, out, sizeof out), c.result);
    EXPECT_STREQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Canonical,
    ::testing::Values(CanonicalCase{"ms0:/A/D/", PATH_OK, "ms0:/A/D/"},
                      CanonicalCase{"ms0://A/D/", PATH_OK, "ms0:/A/D/"},
                      CanonicalCase{"ms0:/./A/D/", PATH_OK, "ms0:/A/D/"},
                      CanonicalCase{"ms0:/B/../A/D/", PATH_OK, "ms0:/A/D/"},
                      CanonicalCase{"ms0:/A/D/..", PATH_OK, "ms0:/A/"},
                      CanonicalCase{"ms0:/A/D/.", PATH_OK, "ms0:/A/D/"},
                      CanonicalCase{"ms0:/A/D", PATH_OK, "ms0:/A/D"},
                      CanonicalCase{"ms0:/A.../D ./", PATH_OK, "ms0:/A/D/"},
                      CanonicalCase{"ms0:/A/.../D/", PATH_OK, "ms0:/A/D/"},
                      CanonicalCase{"ms0:/ A/", PATH_OK, "ms0:/ A/"},
                      CanonicalCase{"ms0:A/D", PATH_OK, "ms0:/A/D"},
                      CanonicalCase{"ms0:", PATH_OK, "ms0:/"},
                      CanonicalCase{"ms0:/..", PATH_ABOVE_ROOT, ""},
                      CanonicalCase{"ms0:/A/../../B/", PATH_ABOVE_ROOT, ""},
                      CanonicalCase{"ms0:/A/B/../../", PATH_OK, "ms0:/"},
                      // Without a drive: the same rules, a leading '/' kept.
                      CanonicalCase{"PSP//GAME/./", PATH_OK, "PSP/GAME/"},
                      CanonicalCase{"/PSP/../GAME", PATH_OK, "/GAME"},
                      CanonicalCase{"../x", PATH_ABOVE_ROOT, ""},
                      // A first name with ':' would read back as a drive.
                      CanonicalCase{"a/../x:/PSP/", PATH_DRIVE_MADE, ""},
                      CanonicalCase{"./x:/", PATH_DRIVE_MADE, ""},
                      CanonicalCase{" ./x:", PATH_DRIVE_MADE, ""},
                      CanonicalCase{"a/x:/", PATH_OK, "a/x:/"},
                      CanonicalCase{"/a/../x:/", PATH_OK, "/x:/"},
                      CanonicalCase{"", PATH_OK, ""},
                      // A '/' or ':' after a lead byte is a character of its own;
                      // "\x83\x5C" keeps its second byte (a '\' in ASCII).
                      CanonicalCase{"ms0:/\x83\x5C./\x82\xA0 /", PATH_OK, "ms0:/\x83\x5C/\x82\xA0/"}));

TEST(Canonical, NeverWritesPastItsBuffer) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(canonical_path("ms0:/AB/", out, 8), PATH_TOO_LONG);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(canonical_path("ms0:/AB", out, 8), PATH_OK);  // 7 bytes and the terminator
    EXPECT_STREQ(out, "ms0:/AB");
    // Collapsing makes room: the text is longer than the buffer, its form is not.
    EXPECT_EQ(canonical_path("ms0:////////A/./", out, 8), PATH_OK);
    EXPECT_STREQ(out, "ms0:/A/");
    EXPECT_EQ(canonical_path("ms0:/", out, 5), PATH_TOO_LONG);
    const std::string unterminated(300, 'A');
    char big[256];
    EXPECT_EQ(canonical_path(unterminated.c_str(), big, sizeof big), PATH_TOO_LONG);
}

struct GuardCase {
    const char* path;
    const char* base;
    bool below;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << '"' << c.path << "\" under \"" << c.base << '"'; }

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, ComparesWhatTheDriverReaches) {
    const GuardCase& c = GetParam();
    EXPECT_EQ(path_same_or_below(c.path, c.base), c.below);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, Guard,
    ::testing::Values(GuardCase{"ms0:/A/D/A", "ms0:/A", true},
                      GuardCase{"ms0://A/D/A", "ms0:/A", true},
                      GuardCase{"ms0:/./A/D/A", "ms0:/A", true},
                      GuardCase{"ms0:/B/../A/D/A", "ms0:/A", true},
                      GuardCase{"ms0:/a./d/A", "MS0:/A", true},
                      GuardCase{"ms0:/A", "ms0:/A/", true},
                      GuardCase{"ms0:/A/x.bin", "ms0:/a/X.BIN", true},
                      GuardCase{"ms0:/B/A", "ms0:/A", false},
                      GuardCase{"ms0:/AB/A", "ms0:/A", false},
                      GuardCase{"ms0:/A/../AB/A", "ms0:/A", false},
                      GuardCase{"ef0:/A/D/A", "ms0:/A", false},
                      // Second bytes compare exactly: 0x82 0x61 and 0x82 0x81 differ.
                      GuardCase{"ms0:/\x82\x61/x", "ms0:/\x82\x81", false},
                      GuardCase{"ms0:/\x82\x61/x", "ms0:/\x82\x61", true},
                      // A second byte with a lead byte's value (0x9F, 0xFA) still
                      // ends its pair: the letter after it folds like any other.
                      GuardCase{"ms0:/\x88\x9F" "a/x", "ms0:/\x88\x9F" "A", true},
                      GuardCase{"ms0:/\x93\xFA" "A/x", "ms0:/\x93\xFA" "a", true},
                      GuardCase{"ms0:/\x93\xFA\x88\x9F" "a", "ms0:/\x93\xFA\x88\x9F" "A", true},
                      // No canonical form: counted as below, so nothing is moved.
                      GuardCase{"ms0:/../A", "ms0:/A", true},
                      // No drive: which drive it reaches is the driver's choice.
                      GuardCase{"A/sub/A", "ms0:/A", true},
                      GuardCase{"PSP/x.bin", "ms0:/x.bin", true},
                      GuardCase{"ms0:/B/A", "A", true},
                      GuardCase{"/A/sub/A", "ms0:/A", true}));

}  // namespace
