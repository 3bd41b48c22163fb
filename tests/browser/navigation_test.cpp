// Moving current_dir: entering, replacing, going up.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "browser/browser.h"

namespace {

void set_dir(const std::string& text) {
    ASSERT_LT(text.size(), sizeof(current_dir));
    strcpy(current_dir, text.c_str());
}

TEST(SetCurrentDir, ReplacesTheWholeTextWhenItFits) {
    set_dir("ms0:/PSP/");
    EXPECT_EQ(set_current_dir("ef0:/Music", 0), 0);
    EXPECT_STREQ(current_dir, "ef0:/Music");  // nothing added

    const std::string fits = "ms0:/" + std::string(121, 'a') + "/";  // 127
    EXPECT_EQ(set_current_dir(fits.c_str(), 0), 0);
    EXPECT_EQ(std::string(current_dir), fits);

    set_dir("ms0:/PSP/");
    const std::string over = "ms0:/" + std::string(122, 'a') + "/";  // 128
    EXPECT_EQ(set_current_dir(over.c_str(), 0), -1);
    EXPECT_STREQ(current_dir, "ms0:/PSP/");
}

TEST(SetCurrentDir, AppendsANameAndOneSlash) {
    struct Case {
        const char* start;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"ms0:/", "Music", "ms0:/Music/"},
        {"ms0:/PSP/", "GAME", "ms0:/PSP/GAME/"},
        {"ms0:/", "Music/", "ms0:/Music/"},  // no second '/'
        {"ms0:/", "", "ms0:/"},
        {"ms0:", "", "ms0:/"},
    };
    for (const auto& c : cases) {
        set_dir(c.start);
        EXPECT_EQ(set_current_dir(c.name, 1), 0) << c.start << " + " << c.name;
        EXPECT_STREQ(current_dir, c.expected) << c.start << " + " << c.name;
    }
}

TEST(SetCurrentDir, RefusesAnAppendThatWouldNotFit) {
    const std::string base = "ms0:/" + std::string(60, 'p') + "/";  // 66
    const std::string exact(60, 'n');  // 66 + 60 + '/' = 127
    set_dir(base);
    EXPECT_EQ(set_current_dir(exact.c_str(), 1), 0);
    EXPECT_EQ(std::string(current_dir), base + exact + "/");

    // One more byte: the '/' would be the 128th character.
    set_dir(base);
    const std::string over(61, 'n');
    EXPECT_EQ(set_current_dir(over.c_str(), 1), -1);
    EXPECT_EQ(std::string(current_dir), base);
    EXPECT_EQ(current_dir[base.size()], '\0');
    EXPECT_EQ(current_dir[127], '\0');
}

TEST(SetCurrentDir, RefusesToEnterACutName) {
    set_dir("ms0:/");
    const std::string cut = std::string(50, 'D') + "~00FF...";
    EXPECT_EQ(set_current_dir(cut.c_str(), 1), -1);
    EXPECT_STREQ(current_dir, "ms0:/");
}

TEST(GoToParent, CutsToTheParentAndStopsAtTheRoot) {
    struct Case {
        const char* path;
        int32_t result;
        const char* after;
    };
    const Case cases[] = {
        {"ms0:/PSP/GAME/", 0, "ms0:/PSP/"},
        {"ms0:/PSP/", 0, "ms0:/"},
        {"flash0:/vsh/etc/", 0, "flash0:/vsh/"},
        {"ms0:/a/b/c/", 0, "ms0:/a/b/"},
        // A drive root has no '/' before its last character.
        {"ms0:/", -1, "ms0:/"},
        // Malformed texts: never read before their start, leave them be.
        {"", -1, ""},
        {"/", -1, "/"},
        {"a", -1, "a"},
        {"ab", -1, "ab"},
        {"PSP", -1, "PSP"},
        {"/a/", -1, "/a/"},
        {"x/y/", -1, "x/y/"},
    };
    for (const auto& c : cases) {
        // An exactly sized buffer, so that a read before or past the text is
        // a fault under the address sanitizer.
        size_t n = strlen(c.path) + 1;
        std::unique_ptr<char[]> path(new char[n]);
        memcpy(path.get(), c.path, n);
        EXPECT_EQ(go_to_parent(path.get()), c.result) << c.path;
        EXPECT_STREQ(path.get(), c.after) << c.path;
    }
}

TEST(GoToPath, MovesAndAsksForANewListing) {
    set_dir("ms0:/old/");
    entry_count = 5;
    go_to_path("ms0:/PSP/");
    EXPECT_STREQ(current_dir, "ms0:/PSP/");
    EXPECT_EQ(entry_count, 0);

    // A path that does not fit leaves the browser where it was, listing kept.
    entry_count = 5;
    const std::string over = "ms0:/" + std::string(130, 'x') + "/";
    go_to_path(over.c_str());
    EXPECT_STREQ(current_dir, "ms0:/PSP/");
    EXPECT_EQ(entry_count, 5);
}

}  // namespace
