// A folder tree for the whole-folder tests: nested folders, Japanese names
// (Shift-JIS on the console, UTF-8 on the host card), an empty folder, an
// empty file and a file of a few chunks; and a snapshot of a host tree to
// compare trees byte for byte.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/copy/copy_console.h"
#include "tests/support/harness.h"

namespace folder_test {

// Relative path to contents; a folder is its path with a closing '/' and "".
using Tree = std::map<std::string, std::string>;

inline Tree snapshot(const std::string& host_dir) {
    Tree t;
    std::error_code ec;
    if (!std::filesystem::is_directory(host_dir, ec)) return t;
    for (const auto& e : std::filesystem::recursive_directory_iterator(host_dir, ec)) {
        std::string rel = std::filesystem::relative(e.path(), host_dir).string();
        if (e.is_directory())
            t[rel + "/"] = "";
        else
            t[rel] = testing_support::read_host_file(e.path().string());
    }
    return t;
}

// A sweep of a folder operation is split in two by the calls it fails, so
// that each half stays short under emulation too: the calls on files, and
// those on folders and memory. Together they hold every call a folder
// operation makes.
inline const std::vector<sim::Call> kFileCalls = {sim::Call::IoGetstat, sim::Call::IoOpen,  sim::Call::IoRead,
                                                  sim::Call::IoWrite,   sim::Call::IoClose, sim::Call::IoRemove};
inline const std::vector<sim::Call> kFolderCalls = {
    sim::Call::IoRename, sim::Call::IoMkdir, sim::Call::IoRmdir, sim::Call::IoDopen, sim::Call::IoDread,
    sim::Call::IoDclose, sim::Call::AllocPartitionMemory, sim::Call::GetBlockHeadAddr,
    sim::Call::FreePartitionMemory};

// SAVE/ holds 4 files and 3 folders below it.
inline void make_save(const testing_support::TempDir& dir, const std::string& at) {
    dir.write(at + "/DATA.BIN", copy_test::pattern(3 * copy_test::kChunk + 100));
    dir.write(at + "/ICON0.PNG", copy_test::pattern(500, 2));
    dir.write(at + "/セーブ/日記.txt", copy_test::pattern(1500, 3));
    dir.write(at + "/セーブ/深い/空.bin", "");
    dir.mkdir(at + "/EMPTY");
}

}  // namespace folder_test
