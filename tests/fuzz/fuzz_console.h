// The console the fuzz targets run on: booted once per process (libFuzzer
// runs every input in the same process), with a memory card in a temporary
// directory that the targets rewrite for each input, and the drawing library
// bound so that the module's drawing code can run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzz {

// Boots on first use; returns the host directory mapped to "ms0:".
const std::string& card_root();

// Writes a file below the card (parents created) and returns its console path.
std::string put_file(const std::string& relative, const uint8_t* data, size_t size);

// Removes everything below a folder of the card and recreates it empty.
void empty_dir(const std::string& relative);

// Aborts with a message: libFuzzer keeps the input that got here.
[[noreturn]] void fail(const char* target, const std::string& what);

}  // namespace fuzz

#define FUZZ_CHECK(target, cond, what)                          \
    do {                                                        \
        if (!(cond)) ::fuzz::fail((target), std::string(what)); \
    } while (0)
