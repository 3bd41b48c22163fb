// The simulated console's file services: confinement to the device roots,
// Shift-JIS names at the device boundary, the console's error codes, the
// descriptor table, faults and the storage speed model.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>


#include "platform/kernel.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace {

using testing_support::TempDir;

// Runs body on a thread that the kernel counts as the module's, so that its
// calls are counted, can be made to fail and spend console time.
void run_as_module(const std::function<void()>& body) {
    bool done = false;
    sim::create_module_thread("io_test", 40, [&] {
        body();
        done = true;
    });
    ASSERT_TRUE(sim::run_until_true([&] { return done; }, 60'000'000));
}

struct Listed {
    std::string name;
    uint32_t mode;
    uint32_t attr;
    int64_t size;
};

// The card: ms0 and ef0 mapped, a folder "outside" next to the ms0 root that
// must stay out of reach.
class IoTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string ms, ef, outside;
    sim::Config config;

    void SetUp() override {
        tmp.write("ms/top.txt", "top");
        tmp.write("ms/a/inner.txt", "inner");
        tmp.mkdir("ms/a/empty");
        tmp.write("outside/secret.txt", "secret");
        tmp.mkdir("ef");
        ms = tmp.path() + "/ms";
        ef = tmp.path() + "/ef";
        outside = tmp.path() + "/outside";
        config.devices["ms0"] = ms;
        config.devices["ef0"] = ef;
    }

    void boot() { sim::boot(config); }

    std::vector<Listed> list(const std::string& dir) {
        std::vector<Listed> out;
        int32_t fd = sceIoDopen(dir.c_str());
        EXPECT_GE(fd, 0) << dir;
        if (fd < 0) return out;
        SceIoDirent e;
        memset(&e, 0, sizeof e);
        while (sceIoDread(fd, &e) > 0)
            out.push_back({e.d_name, e.d_stat.st_mode, e.d_stat.st_attr, e.d_stat.st_size});
        EXPECT_EQ(sceIoDclose(fd), 0);
        return out;
    }

    static bool has(const std::vector<Listed>& l, const std::string& name) {
        for (const Listed& e : l)
            if (e.name == name) return true;
        return false;
    }

    std::string read_all(const std::string& path) {
        int32_t fd = sceIoOpen(path.c_str(), PSP_O_RDONLY, 0);
        if (fd < 0) return "<" + std::to_string(fd) + ">";
        std::string out;
        char buf[64];
        int32_t n;
        while ((n = sceIoRead(fd, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(sceIoClose(fd), 0);
        return out;
    }
};

TEST_F(IoTest, NothingOutsideTheDeviceRootIsReachable) {
    ASSERT_EQ(symlink(outside.c_str(), (ms + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (ms + "/filelink").c_str()), 0);
    ASSERT_EQ(symlink((ms + "/top.txt").c_str(), (ms + "/inlink").c_str()), 0);
    boot();
    const struct {
        std::string path;
        int32_t err;
    } cases[] = {
        {"ms0:/../outside/secret.txt", SCE_ERROR_NOENT},
        {"ms0:/a/../../outside/secret.txt", SCE_ERROR_NOENT},
        {"ms0:/dirlink/secret.txt", SCE_ERROR_ACCES},
        {"ms0:/filelink", SCE_ERROR_ACCES},
        {"ms0:/inlink", SCE_ERROR_ACCES},  // links are refused even when they stay inside
        {"ms0:" + outside + "/secret.txt", SCE_ERROR_NOENT},  // taken below the root
        {outside + "/secret.txt", SCE_ERROR_NODEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sceIoOpen(c.path.c_str(), PSP_O_RDONLY, 0), c.err);
        SceIoStat st;
        EXPECT_EQ(sceIoGetstat(c.path.c_str(), &st), c.err);
        std::string host = sim::host_path(c.path);
        EXPECT_TRUE(host.empty() || host.rfind(sim::host_path("ms0:/"), 0) == 0) << host;
    }
    // Nothing is created, removed or moved through a link.
    EXPECT_LT(sceIoOpen("ms0:/dirlink/new.txt", 0x602, 0x1FF), 0);
    EXPECT_LT(sceIoRemove("ms0:/filelink"), 0);
    EXPECT_LT(sceIoRename("ms0:/top.txt", "ms0:/dirlink/top.txt"), 0);
    EXPECT_LT(sceIoDopen("ms0:/dirlink"), 0);
    EXPECT_FALSE(tmp.exists("outside/new.txt"));
    EXPECT_FALSE(tmp.exists("outside/top.txt"));
    EXPECT_EQ(tmp.read("outside/secret.txt"), "secret");
    EXPECT_TRUE(tmp.exists("ms/top.txt"));

    // ".." inside the drive is fine; links never show in a listing.
    EXPECT_EQ(read_all("ms0:/a/../top.txt"), "top");
    EXPECT_EQ(read_all("ms0:a/./inner.txt"), "inner");
    auto root = list("ms0:/");
    EXPECT_TRUE(has(root, "top.txt"));
    EXPECT_FALSE(has(root, "dirlink"));
    EXPECT_FALSE(has(root, "filelink"));
    EXPECT_FALSE(has(root, "inlink"));
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST_F(IoTest, JapaneseHostNameReachesTheModuleAsShiftJis) {
    tmp.write("ms/日本語/メモ.txt", "kanji");
    boot();
    const std::string dir_sjis = "\x93\xfa\x96\x7b\x8c\xea";
    const std::string file_sjis = "\x83\x81\x83\x82.txt";
    auto root = list("ms0:/");
    ASSERT_TRUE(has(root, dir_sjis));
    auto sub = list("ms0:/" + dir_sjis);
    ASSERT_TRUE(has(sub, file_sjis));
    EXPECT_EQ(read_all("ms0:/" + dir_sjis + "/" + file_sjis), "kanji");
    EXPECT_EQ(sim::host_path("ms0:/" + dir_sjis + "/" + file_sjis), ms + "/日本語/メモ.txt");

    // A name the module makes up in Shift-JIS lands as UTF-8 on the host.
    const std::string test_sjis = "\x83\x65\x83\x58\x83\x67.bin";  // テスト.bin
    int32_t fd = sceIoOpen(("ms0:/" + dir_sjis + "/" + test_sjis).c_str(), 0x602, 0x1FF);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "xyz", 3), 3);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(tmp.read("ms/日本語/テスト.bin"), "xyz");
    EXPECT_EQ(sceIoRename(("ms0:/" + dir_sjis + "/" + test_sjis).c_str(), "\x95\x5c.bin"), 0);
    EXPECT_EQ(tmp.read("ms/日本語/表.bin"), "xyz");
}

// A host name with no Shift-JIS form crosses escaped, so that every host name
// has its own console name and a name the module makes from it lands on the
// same host name. "cafﾃｩ" is what café's UTF-8 bytes read as in Shift-JIS:
// without the escape the two would be one console name.
TEST_F(IoTest, HostNamesWithNoShiftJisFormCrossEscaped) {
    struct Name {
        std::string host, console;
        bool reported;
    };
    const std::vector<Name> names = {
        {"bad\xff\xfe.bin", "bad%FF%FE.bin", true},           // not UTF-8
        {"caf\xc3\xa9.txt", "caf%C3%A9.txt", true},           // UTF-8, but CP932 has no accented letters
        {"caf\xef\xbe\x83\xef\xbd\xa9.txt", "caf\xc3\xa9.txt", false},  // cafﾃｩ.txt: half-width katakana
        {"100%.txt", "100%.txt", false},                    // a '%' that reads as no escape stays
        {"%41%7e.txt", "%41%7e.txt", false},                // nor does one before an ASCII byte's digits
        {"%C3%A9.txt", "%25C3%25A9.txt", true},             // one that would read as an escape is escaped
        {"%25.txt", "%2525.txt", true},
        {"日本%e9.txt", "\x93\xfa\x96\x7b%25e9.txt", true},  // mixed: Shift-JIS, then an escaped '%'
    };
    for (const Name& n : names) tmp.write("ms/esc/" + n.host, "host:" + n.host);
    testing::internal::CaptureStderr();
    boot();
    std::string report = testing::internal::GetCapturedStderr();
    auto root = list("ms0:/esc");
    EXPECT_EQ(root.size(), names.size() + 2) << "every host name is its own entry, beside . and ..";
    for (const Name& n : names) {
        SCOPED_TRACE(n.host);
        EXPECT_EQ(sim::console_name_of_host(n.host), n.console);
        std::string back;
        ASSERT_TRUE(sim::host_name_of_console(n.console, back));
        EXPECT_EQ(back, n.host);
        EXPECT_TRUE(has(root, n.console));
        EXPECT_EQ(read_all("ms0:/esc/" + n.console), "host:" + n.host);
        SceIoStat st;
        EXPECT_EQ(sceIoGetstat(("ms0:/esc/" + n.console).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, (int64_t)(5 + n.host.size()));
        // Said once at boot, with the name the plug-in is shown.
        const std::string said = "\"" + n.host + "\", a name with no Shift-JIS form";
        size_t at = report.find(said);
        EXPECT_EQ(at != std::string::npos, n.reported) << report;
        if (at != std::string::npos) {
            EXPECT_NE(report.find("shown \"" + n.console + "\"", at), std::string::npos) << report;
            EXPECT_EQ(report.find(said, at + 1), std::string::npos) << "said twice: " << report;
        }
    }
    // A name the module makes from an escaped one lands on the host name it stands for.
    int32_t fd = sceIoOpen("ms0:/caf%C3%A9-2.txt", 0x602, 0x1FF);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_TRUE(tmp.exists("ms/caf\xc3\xa9-2.txt"));
    EXPECT_EQ(sceIoRename("ms0:/caf%C3%A9-2.txt", "ms0:/d%E9j%E0.txt"), 0);
    EXPECT_TRUE(tmp.exists("ms/d\xe9j\xe0.txt")) << "a Latin-1 name, byte for byte";
    EXPECT_EQ(sceIoMkdir("ms0:/caf%C3%A9", 0x1FF), 0);
    struct stat st {};
    EXPECT_EQ(stat((ms + "/caf\xc3\xa9").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(IoTest, DirectoryEntriesCarryTheCardsStatus) {
    tmp.write("ms/a/ro.txt", "12345");
    ASSERT_EQ(chmod((ms + "/a/ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(mkfifo((ms + "/a/fifo").c_str(), 0644), 0);
    boot();

    auto root = list("ms0:/");
    EXPECT_FALSE(has(root, "."));  // a FAT root has no dot entries
    EXPECT_FALSE(has(root, ".."));

    auto sub = list("ms0:/a");
    ASSERT_GE(sub.size(), 2u);
    EXPECT_EQ(sub[0].name, ".");
    EXPECT_EQ(sub[1].name, "..");
    EXPECT_FALSE(has(sub, "fifo"));
    ASSERT_EQ(sub.size(), 5u);  // ., .., empty, inner.txt, ro.txt
    for (const Listed& e : sub) {
        SCOPED_TRACE(e.name);
        if (e.name == "." || e.name == ".." || e.name == "empty") {
            EXPECT_EQ(e.mode, 0x11FFu);
            EXPECT_EQ(e.attr, 0x10u);
        } else if (e.name == "ro.txt") {
            EXPECT_EQ(e.mode, 0x216Du);
            EXPECT_EQ(e.attr, 0x21u);
            EXPECT_EQ(e.size, 5);
        } else {
            EXPECT_EQ(e.name, "inner.txt");
            EXPECT_EQ(e.mode, 0x21FFu);
            EXPECT_EQ(e.attr, 0x20u);
            EXPECT_EQ(e.size, 5);
        }
    }

    // The two words after the name stay as the caller left them; the end is
    // 0 every time it is asked again.
    int32_t fd = sceIoDopen("ms0:/a/empty");
    ASSERT_GE(fd, 0);
    SceIoDirent e;
    memset(&e, 0, sizeof e);
    e.dummy = 0xA5A5A5A5u;
    int n = 0;
    while (sceIoDread(fd, &e) > 0) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(e.d_private, 0u);
    EXPECT_EQ(e.dummy, 0xA5A5A5A5u);
    EXPECT_EQ(sceIoDread(fd, &e), 0);
    EXPECT_EQ(sceIoDclose(fd), 0);

    // Status of files and folders, with times; the drive root itself has none.
    SceIoStat st;
    ASSERT_EQ(sceIoGetstat("ms0:/a", &st), 0);
    EXPECT_EQ(st.st_mode, 0x11FFu);
    ASSERT_EQ(sceIoGetstat("MS0:/TOP.TXT", &st), 0);  // FAT ignores case
    EXPECT_EQ(st.st_mode, 0x21FFu);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_GE(st.st_mtm.year, 2020);
    EXPECT_GE(st.st_mtm.month, 1);
    EXPECT_EQ(sceIoGetstat("ms0:/", &st), SCE_ERROR_NOENT);
    EXPECT_EQ(sceIoGetstat("ms0:", &st), SCE_ERROR_NOENT);
}

TEST_F(IoTest, ErrorsAreTheConsolesCodes) {
    tmp.write("ms/ro.txt", "read-only");
    ASSERT_EQ(chmod((ms + "/ro.txt").c_str(), 0444), 0);
    boot();
    int32_t wfd = sceIoOpen("ms0:/w.bin", 0x602, 0x1FF);
    int32_t rfd = sceIoOpen("ms0:/top.txt", PSP_O_RDONLY, 0);
    int32_t dfd = sceIoDopen("ms0:/a");
    int32_t closed = sceIoOpen("ms0:/top.txt", PSP_O_RDONLY, 0);
    ASSERT_GE(wfd, 3);
    ASSERT_GE(rfd, 3);
    ASSERT_GE(dfd, 3);
    ASSERT_EQ(sceIoClose(closed), 0);
    char buf[8];
    SceIoStat st;
    SceIoDirent de;
    memset(&de, 0, sizeof de);
    std::string too_long = "ms0:/" + std::string(1100, 'x');
    const struct {
        const char* what;
        std::function<int64_t()> call;
        int32_t err;
    } cases[] = {
        {"open a missing file", [] { return sceIoOpen("ms0:/nope.txt", PSP_O_RDONLY, 0); }, SCE_ERROR_NOENT},
        {"create in a missing folder", [] { return sceIoOpen("ms0:/nope/x.txt", 0x602, 0x1FF); }, SCE_ERROR_NOENT},
        {"status of a missing file", [&] { return sceIoGetstat("ms0:/a/nope", &st); }, SCE_ERROR_NOENT},
        {"open a file as a folder", [] { return sceIoDopen("ms0:/top.txt"); }, SCE_ERROR_NOTDIR},
        {"open a folder as a file", [] { return sceIoOpen("ms0:/a", PSP_O_RDONLY, 0); }, SCE_ERROR_ISDIR},
        {"a file as a parent", [] { return sceIoOpen("ms0:/top.txt/x", PSP_O_RDONLY, 0); }, SCE_ERROR_NOTDIR},
        {"exclusive create of an existing file",
         [] { return sceIoOpen("ms0:/top.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_EXCL, 0x1FF); }, SCE_ERROR_EXIST},
        {"read a closed descriptor", [&] { return sceIoRead(closed, buf, 1); }, SCE_ERROR_BADF},
        {"read an unknown descriptor", [&] { return sceIoRead(99, buf, 1); }, SCE_ERROR_BADF},
        {"read a reserved descriptor", [&] { return sceIoRead(1, buf, 1); }, SCE_ERROR_BADF},
        {"read a write-only file", [&] { return sceIoRead(wfd, buf, 1); }, SCE_ERROR_BADF},
        {"write a read-only file", [&] { return sceIoWrite(rfd, "x", 1); }, SCE_ERROR_BADF},
        {"read a folder descriptor", [&] { return sceIoRead(dfd, buf, 1); }, SCE_ERROR_BADF},
        {"list a file descriptor", [&] { return sceIoDread(rfd, &de); }, SCE_ERROR_BADF},
        {"close twice", [&] { return sceIoClose(closed); }, SCE_ERROR_BADF},
        {"close a folder as a file", [&] { return sceIoClose(dfd); }, SCE_ERROR_BADF},
        {"seek a closed descriptor", [&] { return sceIoLseek(closed, 0, PSP_SEEK_SET); }, SCE_ERROR_BADF},
        {"rename across devices", [] { return sceIoRename("ms0:/top.txt", "ef0:/top.txt"); }, SCE_ERROR_XDEV},
        {"rename across units", [] { return sceIoRename("ms0:/top.txt", "ms1:/top.txt"); }, SCE_ERROR_XDEV},
        {"rename onto an existing entry", [] { return sceIoRename("ms0:/a/inner.txt", "ms0:/a/empty"); },
         SCE_ERROR_EXIST},
        {"rename a missing file", [] { return sceIoRename("ms0:/nope", "ms0:/nope2"); }, SCE_ERROR_NOENT},
        {"rename a read-only file", [] { return sceIoRename("ms0:/ro.txt", "ms0:/ro2.txt"); }, SCE_ERROR_ACCES},
        {"remove an open file", [] { return sceIoRemove("ms0:/top.txt"); }, SCE_ERROR_BUSY},
        {"rename a folder open for listing", [] { return sceIoRename("ms0:/a", "ms0:/a2"); }, SCE_ERROR_BUSY},
        {"unmapped device", [] { return sceIoOpen("flash0:/x.txt", PSP_O_RDONLY, 0); }, SCE_ERROR_NODEV},
        {"unknown device", [] { return sceIoDopen("host7:/"); }, SCE_ERROR_NODEV},
        {"no device at all", [] { return sceIoRemove("/top.txt"); }, SCE_ERROR_NODEV},
        {"remove a missing file", [] { return sceIoRemove("ms0:/nope"); }, SCE_ERROR_NOENT},
        {"remove a folder's dot entry", [] { return sceIoRemove("ms0:/a/empty/."); }, SCE_ERROR_ACCES},
        {"remove a read-only file", [] { return sceIoRemove("ms0:/ro.txt"); }, SCE_ERROR_ACCES},
        {"make a folder that exists", [] { return sceIoMkdir("ms0:/A", 0x1FF); }, SCE_ERROR_EXIST},
        {"make a folder over a file", [] { return sceIoMkdir("ms0:/top.txt", 0x1FF); }, SCE_ERROR_EXIST},
        {"make a drive root", [] { return sceIoMkdir("ms0:/", 0x1FF); }, SCE_ERROR_EXIST},
        {"make a folder in a missing one", [] { return sceIoMkdir("ms0:/nope/x", 0x1FF); }, SCE_ERROR_NOENT},
        {"make a folder FAT cannot name", [] { return sceIoMkdir("ms0:/a*b", 0x1FF); }, SCE_ERROR_INVAL},
        {"remove a folder that holds a file", [] { return sceIoRmdir("ms0:/a"); }, SCE_ERROR_NOTEMPTY},
        {"remove a file as a folder", [] { return sceIoRmdir("ms0:/top.txt"); }, SCE_ERROR_NOTDIR},
        {"remove a missing folder", [] { return sceIoRmdir("ms0:/nope"); }, SCE_ERROR_NOENT},
        {"remove a drive root", [] { return sceIoRmdir("ms0:/"); }, SCE_ERROR_ACCES},
        {"write a read-only file", [] { return sceIoOpen("ms0:/RO.TXT", 0x602, 0x1FF); }, SCE_ERROR_ACCES},
        {"create a name FAT cannot hold", [] { return sceIoOpen("ms0:/a?b", 0x602, 0x1FF); }, SCE_ERROR_INVAL},
        {"rename to a name FAT cannot hold", [] { return sceIoRename("ms0:/top.txt", "ms0:/a|b"); }, SCE_ERROR_INVAL},
        {"through a missing folder and back", [] { return sceIoOpen("ms0:/nope/../top.txt", PSP_O_RDONLY, 0); },
         SCE_ERROR_NOENT},
        {"seek before the start", [&] { return sceIoLseek(rfd, -1, PSP_SEEK_SET); }, SCE_ERROR_INVAL},
        {"path too long", [&] { return sceIoOpen(too_long.c_str(), PSP_O_RDONLY, 0); }, SCE_ERROR_NAMETOOLONG},
        {"drive name too long", [] { return sceIoDopen("abcdefghijklmnopqrstuvwxyz0123456:/"); },
         SCE_ERROR_NAMETOOLONG},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), (int64_t)c.err) << c.what;

    // Nothing was lost on the way.
    EXPECT_EQ(tmp.read("ms/top.txt"), "top");
    EXPECT_EQ(tmp.read("ms/a/inner.txt"), "inner");
    EXPECT_EQ(tmp.read("ms/ro.txt"), "read-only");
    EXPECT_TRUE(tmp.exists("ms/a/empty"));
    EXPECT_FALSE(tmp.exists("ef/top.txt"));
    EXPECT_FALSE(tmp.exists("ms/a?b"));
    EXPECT_FALSE(tmp.exists("ms/a|b"));
    EXPECT_FALSE(tmp.exists("ms/a*b"));
    EXPECT_EQ(sceIoClose(wfd), 0);
    EXPECT_EQ(sceIoClose(rfd), 0);
    EXPECT_EQ(sceIoDclose(dfd), 0);
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// ---- FAT's rules, as a caller of the file API sees them ---------------------

TEST_F(IoTest, NamesAreFoundWithoutRegardToCaseOrTrailingDotsAndBlanks) {
    boot();
    const struct {
        const char* path;
        const char* content;
    } found[] = {
        {"ms0:/TOP.TXT", "top"},         {"ms0:/Top.Txt", "top"},          {"ms0:/top.txt.", "top"},
        {"ms0:/TOP.TXT . .", "top"},     {"ms0:/A/INNER.TXT", "inner"},    {"ms0:/a./Inner.txt", "inner"},
        {"MS0:/a /inner.txt..", "inner"},
    };
    for (const auto& f : found) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(read_all(f.path), f.content);
        SceIoStat st;
        EXPECT_EQ(sceIoGetstat(f.path, &st), 0);
        EXPECT_EQ(st.st_size, (int64_t)strlen(f.content));
    }
    int32_t dfd = sceIoDopen("ms0:/A.");
    EXPECT_GE(dfd, 0);
    EXPECT_EQ(sceIoDclose(dfd), 0);

    // Rename and remove find the entry under any spelling too.
    EXPECT_EQ(sceIoRename("ms0:/A/INNER.TXT.", "ms0:/a/moved.txt"), 0);
    EXPECT_EQ(tmp.read("ms/a/moved.txt"), "inner");
    EXPECT_EQ(sceIoRemove("ms0:/A/MOVED.TXT "), 0);
    EXPECT_FALSE(tmp.exists("ms/a/moved.txt"));

    // A created name loses its trailing dots and blanks, and is then one entry
    // with every spelling of it.
    int32_t fd = sceIoOpen("ms0:/new.txt. .", 0x602, 0x1FF);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "new", 3), 3);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(tmp.read("ms/new.txt"), "new");
    fd = sceIoOpen("ms0:/NEW.TXT", 0x602, 0x1FF);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(sceIoOpen("ms0:/New.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_EXCL, 0x1FF), SCE_ERROR_EXIST);
    auto root = list("ms0:/");
    EXPECT_TRUE(has(root, "new.txt"));
    EXPECT_EQ(root.size(), 3u);  // a, new.txt, top.txt
    EXPECT_FALSE(tmp.exists("ms/NEW.TXT"));
    EXPECT_EQ(tmp.read("ms/new.txt"), "");  // truncated through its other spelling
}

TEST_F(IoTest, NamesFatCannotHoldAreRefusedWhenCreated) {
    boot();
    const std::string refused[] = {"a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b",
                                   "a\x01" "b", "tab\there", std::string("a\x1f"), "...", " . ", "\x7f\x01"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sceIoOpen(("ms0:/a/" + name).c_str(), 0x602, 0x1FF), SCE_ERROR_INVAL);
        EXPECT_EQ(sceIoRename("ms0:/top.txt", ("ms0:/a/" + name).c_str()), SCE_ERROR_INVAL);
    }
    EXPECT_EQ(list("ms0:/a").size(), 4u);  // ., .., empty, inner.txt
    EXPECT_EQ(tmp.read("ms/top.txt"), "top");

    // A double-byte character's second byte may be 0x5C or 0x7C: it is not
    // a backslash or a bar.
    const std::string hyo = "\x95\x5c.bin", po = "\x83\x7c.bin";  // 表.bin, ポ.bin
    for (const std::string& name : {hyo, po}) {
        int32_t fd = sceIoOpen(("ms0:/" + name).c_str(), 0x602, 0x1FF);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            EXPECT_EQ(sceIoClose(fd), 0);
        }
    }
    EXPECT_TRUE(tmp.exists("ms/表.bin"));
    EXPECT_TRUE(tmp.exists("ms/ポ.bin"));
}

TEST_F(IoTest, DotsAreWalkedOnTheRealTree) {
    boot();
    SceIoStat st;
    const struct {
        const char* path;
        int32_t err;  // 0: it is found
    } cases[] = {
        {"ms0:/a/../top.txt", 0},
        {"ms0:/a/./inner.txt", 0},
        {"ms0:/a/empty/../../top.txt", 0},
        {"ms0:/a/empty/.././inner.txt", 0},
        {"ms0:/nope/../top.txt", SCE_ERROR_NOENT},   // the folder on the way does not exist
        {"ms0:/a/nope/../inner.txt", SCE_ERROR_NOENT},
        {"ms0:/top.txt/../top.txt", SCE_ERROR_NOTDIR},
        {"ms0:/./top.txt", SCE_ERROR_NOENT},          // a FAT root holds no dot entries
        {"ms0:/../top.txt", SCE_ERROR_NOENT},
        {"ms0:/a/../../top.txt", SCE_ERROR_NOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.err == 0) {
            EXPECT_GE(sceIoGetstat(c.path, &st), 0);
            int32_t fd = sceIoOpen(c.path, PSP_O_RDONLY, 0);
            EXPECT_GE(fd, 0);
            if (fd >= 0) sceIoClose(fd);
        } else {
            EXPECT_EQ(sceIoGetstat(c.path, &st), c.err);
            EXPECT_EQ(sceIoOpen(c.path, PSP_O_RDONLY, 0), c.err);
            EXPECT_EQ(sceIoOpen(c.path, 0x602, 0x1FF), c.err);
            EXPECT_EQ(sceIoRemove(c.path), c.err);
            EXPECT_EQ(sceIoRename(c.path, "ms0:/moved.txt"), c.err);
        }
    }
    EXPECT_EQ(sceIoDopen("ms0:/nope/../a"), SCE_ERROR_NOENT);
    EXPECT_EQ(tmp.read("ms/top.txt"), "top");
    EXPECT_FALSE(tmp.exists("ms/moved.txt"));

    // A path that ends in a dot entry names a folder: ".." of a first-level
    // folder is the root, listed without dot entries.
    ASSERT_EQ(sceIoGetstat("ms0:/a/empty/..", &st), 0);
    EXPECT_EQ(st.st_mode, 0x11FFu);
    auto root = list("ms0:/a/..");
    EXPECT_TRUE(has(root, "top.txt"));
    EXPECT_FALSE(has(root, ".."));
    auto a = list("ms0:/a/empty/..");
    EXPECT_TRUE(has(a, "inner.txt"));
    EXPECT_TRUE(has(a, ".."));
    EXPECT_EQ(sceIoOpen("ms0:/a/.", PSP_O_RDONLY, 0), SCE_ERROR_ISDIR);
    EXPECT_EQ(sceIoRename("ms0:/top.txt", "ms0:/a/.."), SCE_ERROR_EXIST);
    EXPECT_EQ(sceIoRename("ms0:/a/empty/.", "ms0:/b"), SCE_ERROR_ACCES);
    EXPECT_TRUE(tmp.exists("ms/a/empty"));
}

TEST_F(IoTest, AFileWithoutWritePermissionIsReadOnly) {
    tmp.write("ms/a/ro.txt", "keep");
    ASSERT_EQ(chmod((ms + "/a/ro.txt").c_str(), 0444), 0);
    tmp.write("ms/a/mine.txt", "mine");
    ASSERT_EQ(chmod((ms + "/a/mine.txt").c_str(), 0644), 0);  // a write bit for its owner only
    boot();
    EXPECT_EQ(sceIoRemove("ms0:/a/ro.txt"), SCE_ERROR_ACCES);
    // write, read-write, write-create-truncate, write-append
    for (int32_t flags : {0x0002, 0x0003, 0x0602, 0x0102}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(sceIoOpen("ms0:/A/RO.TXT", flags, 0x1FF), SCE_ERROR_ACCES);
    }
    EXPECT_EQ(read_all("ms0:/a/ro.txt"), "keep");
    SceIoStat st;
    ASSERT_EQ(sceIoGetstat("ms0:/a/ro.txt", &st), 0);
    EXPECT_EQ(st.st_mode, 0x216Du);
    EXPECT_EQ(st.st_attr, 0x21u);
    // Whether the console renames a read-only file is not known: by default
    // the model refuses it, under either spelling.
    EXPECT_EQ(sceIoRename("ms0:/a/ro.txt", "ms0:/a/ro2.txt"), SCE_ERROR_ACCES);
    EXPECT_EQ(sceIoRename("ms0:/A/RO.TXT", "ro2.txt"), SCE_ERROR_ACCES);
    EXPECT_EQ(tmp.read("ms/a/ro.txt"), "keep");
    EXPECT_FALSE(tmp.exists("ms/a/ro2.txt"));

    ASSERT_EQ(sceIoGetstat("ms0:/a/mine.txt", &st), 0);
    EXPECT_EQ(st.st_attr, 0x20u);
    EXPECT_EQ(sceIoRemove("ms0:/a/mine.txt"), 0);
}

TEST_F(IoTest, AReadOnlyFileIsRenamedWhenTheSettingAllowsIt) {
    tmp.write("ms/a/ro.txt", "keep");
    ASSERT_EQ(chmod((ms + "/a/ro.txt").c_str(), 0444), 0);
    config.rename_read_only = true;
    boot();
    // Renaming is then not writing: the entry is renamed and keeps its attribute.
    EXPECT_EQ(sceIoRename("ms0:/a/ro.txt", "ms0:/a/ro2.txt"), 0);
    EXPECT_EQ(sceIoRemove("ms0:/a/ro2.txt"), SCE_ERROR_ACCES);
    EXPECT_EQ(tmp.read("ms/a/ro2.txt"), "keep");
    EXPECT_FALSE(tmp.exists("ms/a/ro.txt"));
}

// Whether the console's driver removes or renames an entry that is open is
// not known; the model refuses, and the same call goes through once the
// descriptor is closed.
TEST_F(IoTest, AnOpenEntryOrAFolderHoldingOneIsNeitherRemovedNorRenamed) {
    tmp.write("ms/f1.txt", "1");
    tmp.write("ms/f3.txt", "3");
    tmp.mkdir("ms/d1");
    tmp.mkdir("ms/d2");
    tmp.mkdir("ms/d3");
    tmp.write("ms/d4/in.txt", "4");
    tmp.mkdir("ms/d5/sub");
    boot();
    const struct {
        const char* what;
        std::function<int32_t()> open;
        bool listing;
        std::function<int32_t()> act;
        const char* gone;  // host entry the act removes or renames away
    } cases[] = {
        {"remove a file open for reading", [] { return sceIoOpen("ms0:/f1.txt", PSP_O_RDONLY, 0); }, false,
         [] { return sceIoRemove("ms0:/F1.TXT"); }, "ms/f1.txt"},
        {"remove a file open for writing", [] { return sceIoOpen("ms0:/f2.txt", 0x602, 0x1FF); }, false,
         [] { return sceIoRemove("ms0:/f2.txt"); }, "ms/f2.txt"},
        {"rename a file open for reading", [] { return sceIoOpen("ms0:/f3.txt", PSP_O_RDONLY, 0); }, false,
         [] { return sceIoRename("ms0:/f3.txt", "ms0:/f3b.txt"); }, "ms/f3.txt"},
        {"rename a file open for writing", [] { return sceIoOpen("ms0:/f4.txt", 0x602, 0x1FF); }, false,
         [] { return sceIoRename("ms0:/f4.txt", "ms0:/f4b.txt"); }, "ms/f4.txt"},
        {"remove a folder open for listing", [] { return sceIoDopen("ms0:/d2/."); }, true,
         [] { return sceIoRmdir("ms0:/D2"); }, "ms/d2"},
        {"rename a folder open for listing", [] { return sceIoDopen("ms0:/d3"); }, true,
         [] { return sceIoRename("ms0:/d3", "ms0:/d3b"); }, "ms/d3"},
        {"rename a folder holding an open file", [] { return sceIoOpen("ms0:/d4/in.txt", PSP_O_RDONLY, 0); }, false,
         [] { return sceIoRename("ms0:/d4", "ms0:/d4b"); }, "ms/d4"},
        {"rename a folder holding a listed folder", [] { return sceIoDopen("ms0:/d5/sub"); }, true,
         [] { return sceIoRename("ms0:/d5", "ms0:/d5b"); }, "ms/d5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t fd = c.open();
        ASSERT_GE(fd, 3);
        EXPECT_EQ(c.act(), SCE_ERROR_BUSY);
        EXPECT_TRUE(tmp.exists(c.gone));
        EXPECT_EQ(c.listing ? sceIoDclose(fd) : sceIoClose(fd), 0);
        EXPECT_EQ(c.act(), 0);
        EXPECT_FALSE(tmp.exists(c.gone));
    }

    // Only the open entry and what holds it are kept: the entries of a listed
    // folder, and a folder whose name begins with a held one's, are not.
    tmp.write("ms/g/x.txt", "x");
    tmp.mkdir("ms/g/y");
    tmp.mkdir("ms/h");
    int32_t dfd = sceIoDopen("ms0:/g");
    int32_t ffd = sceIoOpen("ms0:/hx.txt", 0x602, 0x1FF);
    ASSERT_GE(dfd, 3);
    ASSERT_GE(ffd, 3);
    EXPECT_EQ(sceIoRemove("ms0:/g/x.txt"), 0);
    EXPECT_EQ(sceIoRmdir("ms0:/g/y"), 0);
    EXPECT_EQ(sceIoRmdir("ms0:/h"), 0);
    EXPECT_EQ(sceIoDclose(dfd), 0);
    EXPECT_EQ(sceIoClose(ffd), 0);
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST_F(IoTest, NamesOneFatFolderCannotHoldAreReportedAtBootAndTheFirstIsServed) {
    tmp.write("ms/c/BETA", "upper");
    tmp.write("ms/c/Beta", "mixed");
    tmp.write("ms/c/beta", "lower");
    tmp.write("ms/c/gamma.", "dot");
    tmp.write("ms/c/ok.txt", "ok");
    testing::internal::CaptureStderr();
    boot();
    std::string report = testing::internal::GetCapturedStderr();
    const std::string clash = "ms0:/c holds \"BETA\", \"Beta\" and \"beta\"";
    ASSERT_NE(report.find(clash), std::string::npos) << report;
    EXPECT_EQ(report.find(clash, report.find(clash) + 1), std::string::npos) << report;  // once
    EXPECT_NE(report.find("\"gamma.\""), std::string::npos) << report;
    EXPECT_EQ(report.find("ok.txt"), std::string::npos) << report;

    for (const char* spelling : {"ms0:/c/beta", "ms0:/c/Beta", "ms0:/C/BETA."}) EXPECT_EQ(read_all(spelling), "upper");
    EXPECT_EQ(read_all("ms0:/c/gamma"), "dot");
    auto c = list("ms0:/c");
    std::vector<std::string> names;
    for (const Listed& e : c) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "BETA", "gamma", "ok.txt"}));

    // Removing the one served leaves the next in byte order to be found.
    EXPECT_EQ(sceIoRemove("ms0:/c/beta"), 0);
    EXPECT_FALSE(tmp.exists("ms/c/BETA"));
    EXPECT_EQ(read_all("ms0:/c/BETA"), "mixed");
}

// Removing a folder as a file (the driver's answer is not recorded: the unsafe
// case) takes its entry away. The card answers so and reports the loss.
TEST_F(IoTest, RemovalOfAFolderAsAFileLosesItAndSaysSo) {
    for (const char* path : {"ms0:/a", "ms0:/A/"}) {
        SCOPED_TRACE(path);
        pid_t pid = fork();
        if (pid == 0) {
            boot();
            bool ok = true;
            int32_t result = -1;
            run_as_module([&] { result = sceIoRemove(path); });
            ok = ok && result == 0;
            std::vector<std::string> lost = sim::lost_folders();
            ok = ok && lost.size() == 1 && lost[0] == path;
            ok = ok && sim::call_log().back().call == sim::Call::IoRemove &&
                 sim::call_log().back().note.find("folder lost") != std::string::npos;
            // Gone from listings and lookups, below it too; the host keeps it.
            ok = ok && !has(list("ms0:/"), "a") && has(list("ms0:/"), "top.txt");
            ok = ok && sceIoDopen("ms0:/a") == SCE_ERROR_NOENT;
            ok = ok && read_all("ms0:/a/inner.txt") == "<" + std::to_string(SCE_ERROR_NOENT) + ">";
            SceIoStat st;
            ok = ok && sceIoGetstat("ms0:/a/empty", &st) == SCE_ERROR_NOENT;
            ok = ok && tmp.read("ms/a/inner.txt") == "inner" && tmp.exists("ms/a/empty");
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// A disc is read-only media: whatever would change it gets "read-only file
// system", a folder on it is not lost by a removal, and it reads as any drive.
TEST_F(IoTest, TheDiscDriveIsReadOnly) {
    tmp.write("umd/game.bin", "disc");
    tmp.mkdir("umd/empty");
    tmp.write("umd/full/in.bin", "in");
    config.devices["umd0"] = tmp.path() + "/umd";
    boot();
    const struct {
        const char* what;
        std::function<int32_t()> call;
    } cases[] = {
        {"create a file", [] { return sceIoOpen("umd0:/new.bin", 0x602, 0x1FF); }},
        {"open for writing", [] { return sceIoOpen("umd0:/game.bin", PSP_O_WRONLY, 0); }},
        {"open for reading and writing", [] { return sceIoOpen("UMD0:/game.bin", PSP_O_RDWR, 0); }},
        {"open to append", [] { return sceIoOpen("umd0:/game.bin", PSP_O_RDONLY | PSP_O_APPEND, 0); }},
        {"open to truncate", [] { return sceIoOpen("umd0:/game.bin", PSP_O_RDONLY | PSP_O_TRUNC, 0); }},
        {"remove a file", [] { return sceIoRemove("umd0:/game.bin"); }},
        {"remove a folder as a file", [] { return sceIoRemove("umd0:/full"); }},
        {"rename", [] { return sceIoRename("umd0:/game.bin", "umd0:/other.bin"); }},
        {"rename a folder into itself", [] { return sceIoRename("umd0:/full", "umd0:/full/x"); }},
        {"make a folder", [] { return sceIoMkdir("umd0:/made", 0x1FF); }},
        {"remove an empty folder", [] { return sceIoRmdir("umd0:/empty"); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), SCE_ERROR_ROFS) << c.what;
    EXPECT_TRUE(sim::lost_folders().empty());
    EXPECT_EQ(sim::open_descriptors(), 0);

    EXPECT_EQ(read_all("umd0:/game.bin"), "disc");
    EXPECT_EQ(read_all("umd0:/full/in.bin"), "in");
    EXPECT_TRUE(has(list("umd0:/"), "full"));
    SceIoStat st;
    EXPECT_EQ(sceIoGetstat("umd0:/game.bin", &st), 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_FALSE(tmp.exists("umd/new.bin"));
    EXPECT_FALSE(tmp.exists("umd/other.bin"));
    EXPECT_FALSE(tmp.exists("umd/made"));
    EXPECT_TRUE(tmp.exists("umd/empty"));
    EXPECT_EQ(tmp.read("umd/game.bin"), "disc");
}

// The console's rename as recorded: the entry never leaves its folder (only
// the new name's last component counts), an existing name there, the entry's
// own included, is refused and nothing is replaced. Each case starts from the
// same card: ms0:/top.txt, ms0:/a/inner.txt, ms0:/a/empty/, ef0:/.
TEST_F(IoTest, RenameNeverLeavesTheEntrysFolder) {
    const struct {
        const char* what;
        const char* from;
        const char* to;
        int32_t err;
        const char* host_after;  // the entry's host path afterwards
        bool assumed;            // not recorded: follows from FAT's case-blind names
    } cases[] = {
        {"in place", "ms0:/top.txt", "ms0:/new.txt", 0, "ms/new.txt", false},
        {"a folder in place", "ms0:/a", "ms0:/b", 0, "ms/b/inner.txt", false},
        {"to another folder: renamed in place", "ms0:/a/inner.txt", "ms0:/other.txt", 0, "ms/a/other.txt", false},
        {"a folder to a folder below it: renamed in place", "ms0:/a", "ms0:/a/empty/c", 0, "ms/c/inner.txt", false},
        {"to a folder that does not exist: renamed in place", "ms0:/top.txt", "ms0:/nope/x.txt", 0, "ms/x.txt",
         false},
        {"a new name without a drive", "ms0:/a/inner.txt", "/b/in2.txt", 0, "ms/a/in2.txt", false},
        {"to another folder under its own name", "ms0:/top.txt", "ms0:/a/top.txt", SCE_ERROR_EXIST, "ms/top.txt",
         false},
        {"a folder into itself", "ms0:/a", "ms0:/a/empty/a", SCE_ERROR_EXIST, "ms/a/inner.txt", false},
        {"to its own name", "ms0:/top.txt", "ms0:/top.txt", SCE_ERROR_EXIST, "ms/top.txt", false},
        {"to a missing folder under its own name", "ms0:/top.txt", "ms0:/nope/top.txt", SCE_ERROR_EXIST,
         "ms/top.txt", false},
        {"onto another entry of its folder", "ms0:/a/inner.txt", "ms0:/x/empty", SCE_ERROR_EXIST,
         "ms/a/inner.txt", false},
        {"to its own name in other letters", "ms0:/top.txt", "ms0:/TOP.TXT", SCE_ERROR_EXIST, "ms/top.txt", true},
        {"a missing entry", "ms0:/nope.txt", "ms0:/x.txt", SCE_ERROR_NOENT, "ms/top.txt", false},
        {"from a missing folder", "ms0:/nope/top.txt", "ms0:/x.txt", SCE_ERROR_NOENT, "ms/top.txt", false},
        {"a wildcard in the new name", "ms0:/top.txt", "ms0:/t*.txt", SCE_ERROR_INVAL, "ms/top.txt", false},
        {"a wildcard in the old name", "ms0:/to?.txt", "ms0:/x.txt", SCE_ERROR_INVAL, "ms/top.txt", false},
        {"to another drive", "ms0:/top.txt", "ef0:/top.txt", SCE_ERROR_XDEV, "ms/top.txt", false},
        {"a drive root", "ms0:/", "ms0:/x", SCE_ERROR_ACCES, "ms/top.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.assumed ? " (assumed)" : ""));
        TempDir t;
        t.write("ms/top.txt", "top");
        t.write("ms/a/inner.txt", "inner");
        t.mkdir("ms/a/empty");
        t.mkdir("ef");
        config.devices["ms0"] = t.path() + "/ms";
        config.devices["ef0"] = t.path() + "/ef";
        // The console boots once per process: each case in a child of its own,
        // whose failures are printed there and reported by its exit status.
        pid_t pid = fork();
        if (pid == 0) {
            boot();
            EXPECT_EQ(sceIoRename(c.from, c.to), c.err);
            EXPECT_TRUE(t.exists(c.host_after));
            auto entries = std::distance(std::filesystem::recursive_directory_iterator(t.path()), {});
            EXPECT_EQ(entries, 6) << "nothing is lost, replaced or added";  // ms, ef, two files, two folders
            EXPECT_TRUE(sim::lost_folders().empty());
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(IoTest, FoldersAreMadeEmptyAndRemovedOnlyWhenEmpty) {
    boot();
    std::string sjis;
    ASSERT_TRUE(sim::utf8_to_sjis("ms0:/a/セーブ", sjis));
    EXPECT_EQ(sceIoMkdir(sjis.c_str(), 0x1FF), 0);
    EXPECT_TRUE(tmp.exists("ms/a/セーブ"));
    EXPECT_EQ(list(sjis).size(), 2u) << "a new folder holds only its dot entries";
    int32_t fd = sceIoOpen((sjis + "/x").c_str(), 0x602, 0x1FF);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(sceIoRmdir(sjis.c_str()), SCE_ERROR_NOTEMPTY);
    EXPECT_EQ(sceIoRemove((sjis + "/x").c_str()), 0);
    EXPECT_EQ(sceIoRmdir(sjis.c_str()), 0);
    EXPECT_FALSE(tmp.exists("ms/a/セーブ"));
    EXPECT_EQ(sceIoRmdir("ms0:/A/EMPTY"), 0) << "found as FAT finds names";
    EXPECT_FALSE(tmp.exists("ms/a/empty"));
    EXPECT_EQ(tmp.read("ms/a/inner.txt"), "inner");
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST_F(IoTest, ReadWriteSeekAndTheOpenFlags) {
    boot();
    int32_t fd = sceIoOpen("ms0:/f.bin", 0x602, 0x1FF);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(sceIoWrite(fd, "hello world", 11), 11);
    EXPECT_EQ(sceIoLseek(fd, 0, PSP_SEEK_CUR), 11);
    EXPECT_EQ(sceIoLseek(fd, 6, PSP_SEEK_SET), 6);
    EXPECT_EQ(sceIoWrite(fd, "W", 1), 1);
    EXPECT_EQ(sceIoLseek(fd, -1, PSP_SEEK_SET), (int64_t)SCE_ERROR_INVAL);
    EXPECT_EQ(sceIoLseek(fd, 0, 7), (int64_t)SCE_ERROR_INVAL);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(tmp.read("ms/f.bin"), "hello World");

    fd = sceIoOpen("ms0:/f.bin", PSP_O_WRONLY | PSP_O_APPEND, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(sceIoWrite(fd, "!", 1), 1);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(read_all("ms0:/f.bin"), "hello World!");

    fd = sceIoOpen("ms0:/f.bin", PSP_O_RDWR, 0);
    ASSERT_GE(fd, 3);
    char buf[32];
    EXPECT_EQ(sceIoLseek(fd, -6, PSP_SEEK_END), 6);
    EXPECT_EQ(sceIoRead(fd, buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "World!");
    EXPECT_EQ(sceIoRead(fd, buf, sizeof buf), 0);
    EXPECT_EQ(sceIoClose(fd), 0);

    // Write, create, truncate (what the copy uses) empties an existing file.
    fd = sceIoOpen("ms0:/f.bin", 0x602, 0x1FF);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(tmp.read("ms/f.bin"), "");
    EXPECT_EQ(sceIoRemove("ms0:/f.bin"), 0);
    EXPECT_FALSE(tmp.exists("ms/f.bin"));
}

TEST_F(IoTest, SixtyOneDescriptorsThenTooManyOpenFiles) {
    boot();
    std::vector<int32_t> fds;
    for (int i = 0; i < 61; ++i) {
        int32_t fd = (i % 2) ? sceIoDopen("ms0:/a") : sceIoOpen("ms0:/top.txt", PSP_O_RDONLY, 0);
        ASSERT_EQ(fd, 3 + i);
        fds.push_back(fd);
        EXPECT_EQ(sim::open_descriptors(), i + 1);
    }
    EXPECT_EQ(sceIoOpen("ms0:/top.txt", PSP_O_RDONLY, 0), SCE_ERROR_MFILE);
    EXPECT_EQ(sceIoDopen("ms0:/a"), SCE_ERROR_MFILE);
    EXPECT_EQ(sim::open_descriptors(), 61);

    // A freed slot is the next one given out.
    EXPECT_EQ(sceIoClose(fds[10]), 0);
    EXPECT_EQ(sim::open_descriptors(), 60);
    EXPECT_EQ(sceIoOpen("ms0:/top.txt", PSP_O_RDONLY, 0), fds[10]);
    for (size_t i = 0; i < fds.size(); ++i)
        EXPECT_EQ((i % 2) ? sceIoDclose(fds[i]) : sceIoClose(fds[i]), 0) << i;
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST_F(IoTest, InjectedReadFaultReachesTheModuleOnce) {
    boot();
    sim::fail_call(sim::Call::IoRead, 2, SCE_ERROR_IO);
    // The harness's own calls are not the module's and do not count.
    EXPECT_EQ(read_all("ms0:/top.txt"), "top");
    std::vector<int32_t> results;
    run_as_module([&] {
        int32_t fd = sceIoOpen("ms0:/top.txt", PSP_O_RDONLY, 0x1FF);
        char c;
        for (int i = 0; i < 4; ++i) results.push_back(sceIoRead(fd, &c, 1));
        sceIoClose(fd);
    });
    EXPECT_EQ(results, (std::vector<int32_t>{1, SCE_ERROR_IO, 1, 1}));
    EXPECT_EQ(sim::call_count(sim::Call::IoRead), 4u);
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST_F(IoTest, ShortTransfersHostChangesAndRefusedClosesAtTheChosenUse) {
    tmp.write("ms/ten.txt", "0123456789");
    boot();
    sim::short_call(sim::Call::IoRead, 1, 3);         // 4 of 7 bytes
    sim::short_call(sim::Call::IoRead, 2, 100);       // nothing, and the position stays
    sim::short_call(sim::Call::IoWrite, 1, 2);        // 3 of 5 bytes
    sim::before_call(sim::Call::IoRead, 3, [&] { (void)::truncate((ms + "/ten.txt").c_str(), 6); });
    sim::fail_call(sim::Call::IoClose, 2, (int32_t)0x80010005);
    std::vector<int32_t> results;
    std::string got;
    int32_t in = -1, out = -1;
    run_as_module([&] {
        in = sceIoOpen("ms0:/ten.txt", PSP_O_RDONLY, 0x1FF);
        char buf[16];
        results.push_back(sceIoRead(in, buf, 7));
        got.assign(buf, 4);
        results.push_back(sceIoRead(in, buf, 7));
        results.push_back(sceIoRead(in, buf, 7));  // the file is 6 bytes now
        got.append(buf, 2);
        results.push_back(sceIoRead(in, buf, 7));
        out = sceIoOpen("ms0:/new.txt", PSP_O_WRONLY | PSP_O_CREAT, 0x1FF);
        results.push_back(sceIoWrite(out, "abcde", 5));
        results.push_back(sceIoClose(in));
        results.push_back(sceIoClose(out));
    });
    EXPECT_EQ(results, (std::vector<int32_t>{4, 0, 2, 0, 3, 0, (int32_t)0x80010005}));
    EXPECT_EQ(got, "012345");
    EXPECT_EQ(tmp.read("ms/new.txt"), "abc");
    // The refused close keeps its descriptor, and says which one it was.
    EXPECT_EQ(sim::open_descriptor_ids(), (std::vector<int32_t>{out}));
    ASSERT_EQ(sim::refusals().size(), 1u);
    EXPECT_EQ(sim::refusals()[0].call, sim::Call::IoClose);
    EXPECT_EQ(sim::refusals()[0].id, out);
}

TEST_F(IoTest, StorageSpeedModelSpendsConsoleTime) {
    tmp.write("ms/a/b/big.bin", std::string(65536, 'x'));
    config.storage_speed = true;
    boot();
    uint64_t open_us = 0, read_us = 0, write_us = 0, stat_us = 0;
    run_as_module([&] {
        static char buf[65536];
        uint64_t t0 = sim::now();
        int32_t fd = sceIoOpen("ms0:/a/b/big.bin", PSP_O_RDONLY, 0);
        uint64_t t1 = sim::now();
        EXPECT_EQ(sceIoRead(fd, buf, sizeof buf), 65536);
        uint64_t t2 = sim::now();
        sceIoClose(fd);
        fd = sceIoOpen("ms0:/out.bin", 0x602, 0x1FF);
        uint64_t t3 = sim::now();
        EXPECT_EQ(sceIoWrite(fd, buf, 50000), 50000);
        uint64_t t4 = sim::now();
        sceIoClose(fd);
        SceIoStat st;
        sceIoGetstat("ms0:/a/b", &st);
        stat_us = sim::now() - t4;
        open_us = t1 - t0;
        read_us = t2 - t1;
        write_us = t4 - t3;
    });
    EXPECT_EQ(open_us, 3 * 800u);
    EXPECT_NEAR((double)read_us, 7000.0, 100.0);  // 64 KiB in about 7 ms
    EXPECT_EQ(write_us, 5000u);                   // 50 kB at 10 MB/s
    EXPECT_EQ(stat_us, 2 * 800u);
}

TEST_F(IoTest, NoConsoleTimeWithoutTheSpeedModel) {
    tmp.write("ms/a/b/big.bin", std::string(65536, 'x'));
    boot();
    uint64_t spent = 1;
    run_as_module([&] {
        static char buf[65536];
        uint64_t t0 = sim::now();
        int32_t fd = sceIoOpen("ms0:/a/b/big.bin", PSP_O_RDONLY, 0);
        EXPECT_EQ(sceIoRead(fd, buf, sizeof buf), 65536);
        sceIoClose(fd);
        spent = sim::now() - t0;
    });
    EXPECT_EQ(spent, 0u);
}

}  // namespace

// Every long name that is not an 8.3 name has an alias, and every lookup finds
// the entry by it (the unsafe case); a drive written so that the card cannot
// tell it from the memory card is the memory card (the unsafe case too).
TEST_F(IoTest, AliasesAndLooseDriveNamesReachTheSameEntries) {
    tmp.write("ms/LONG FOLDER/in.txt", "in");
    tmp.write("ms/longfolder2/two.txt", "two");
    tmp.write("ms/My Save.bin", "save");
    tmp.write("ms/README.TXT", "short");
    boot();
    const struct {
        const char* path;
        const char* content;  // null: not found
    } cases[] = {
        {"ms0:/LONGFO~1/in.txt", "in"},
        {"ms0:/longfo~1/IN.TXT", "in"},
        {"ms0:/LONGFO~2/two.txt", "two"},  // numbered in byte order
        {"ms0:/MYSAVE~1.BIN", "save"},
        {"ms0:/mysave~1.bin", "save"},
        {"ms0:/README~1.TXT", nullptr},  // an 8.3 name has no other
        {"ms0:/LONGFO~3/in.txt", nullptr},
        {" ms0:/top.txt", "top"},
        {"ms0 :/top.txt", "top"},
        {":/top.txt", "top"},
        {"MS00:/top.txt", "top"},
        {"ms01:/top.txt", nullptr},  // another unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.content) {
            EXPECT_EQ(read_all(c.path), c.content);
        } else {
            EXPECT_LT(sceIoOpen(c.path, PSP_O_RDONLY, 0), 0);
        }
    }
    auto root = list("ms0:/");
    EXPECT_TRUE(has(root, "LONG FOLDER"));
    EXPECT_FALSE(has(root, "LONGFO~1")) << "a listing shows long names only";
    // A rename between two spellings of one drive stays on it.
    EXPECT_EQ(sceIoRename(" ms0:/top.txt", "MS00:/top2.txt"), 0);
    EXPECT_EQ(tmp.read("ms/top2.txt"), "top");
    EXPECT_EQ(sceIoRemove("ms0:/MYSAVE~1.BIN"), 0);
    EXPECT_FALSE(tmp.exists("ms/My Save.bin"));
}

namespace {

struct FreeRecord {
    int32_t result;
    uint32_t words[5];
};

FreeRecord free_space(const char* dev) {
    FreeRecord r{};
    uint32_t* address = r.words;
    r.result = sceIoDevctl(dev, 0x02425818, &address, sizeof address, nullptr, 0);
    return r;
}

}  // namespace

// A card of a set size: what it holds counts in whole clusters (a cluster a
// folder), the free-space control answers the rest, and a write is cut where
// the room ends, then refused with "no space left", as is a new folder.
TEST_F(IoTest, ACardOfASetSizeAnswersItsRoomAndFillsUp) {
    config.card_bytes = 64 * 1024;
    config.card_cluster = 4096;
    boot();
    // top.txt, a/inner.txt, a, a/empty: four clusters of sixteen.
    for (const char* dev : {"ms0:", "fatms0:", "mscmhc0:", "memstick:"}) {
        FreeRecord r = free_space(dev);
        ASSERT_EQ(r.result, 0) << dev;
        EXPECT_EQ(r.words[0], 16u);
        EXPECT_EQ(r.words[1], 12u);
        EXPECT_EQ(r.words[2], 16u * 8);
        EXPECT_EQ(r.words[3], 512u);
        EXPECT_EQ(r.words[4], 8u);
    }
    EXPECT_EQ(free_space("ef0:").result, SCE_ERROR_UNSUP) << "the internal storage does not answer by default";
    EXPECT_EQ(free_space("usb0:").result, SCE_ERROR_NODEV);
    uint32_t* address = nullptr;
    EXPECT_EQ(sceIoDevctl("ms0:", 0x02425819, &address, sizeof address, nullptr, 0), SCE_ERROR_UNSUP);

    int32_t fd = sceIoOpen("ms0:/f.bin", 0x602, 0x1FF);
    ASSERT_GE(fd, 0);
    std::string block(4096 * 11 + 100, 'x');
    EXPECT_EQ(sceIoWrite(fd, block.data(), (uint32_t)block.size()), 4096 * 11 + 100) << "eleven clusters and a bit";
    EXPECT_EQ(sceIoWrite(fd, block.data(), 8000), 4096 - 100) << "the last cluster's room";
    EXPECT_EQ(sceIoWrite(fd, block.data(), 1), SCE_ERROR_NOSPC);
    EXPECT_EQ(free_space("ms0:").words[1], 0u);
    EXPECT_EQ(sceIoMkdir("ms0:/new", 0x1FF), SCE_ERROR_NOSPC);
    EXPECT_FALSE(tmp.exists("ms/new"));
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(sceIoRemove("ms0:/f.bin"), 0);
    EXPECT_EQ(free_space("ms0:").words[1], 12u) << "a removed file frees its clusters";
}
