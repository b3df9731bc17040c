/*
 * Gives a fuzzing process one randomly named scratch directory and a way to abort on a broken
 * invariant. The first request for the path creates the directory, and the destructor of a static
 * object removes it at normal exit. An abort skips that destructor, so the files of a failing
 * input stay on disk.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "platform/random.h"

namespace malvora::fuzz {

namespace {

namespace fs = std::filesystem;

struct Scratch {
    std::string path;
    Scratch() {
        std::error_code error;
        const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        unsigned char suffix[8];
        if (!platform::fill_random(suffix, sizeof suffix)) invariant_failed("no random source for the scratch name");
        path = (base / ("malvora-fuzz-" + to_hex(suffix, sizeof suffix))).string();
        if (!fs::create_directories(path, error)) invariant_failed("cannot make the scratch directory");
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

}  // namespace

const std::string& scratch_directory() {
    static const Scratch scratch;
    return scratch.path;
}

void clear_scratch_directory() {
    std::error_code error;
    // Only the entries go; the directory stays, since its path is fixed for the whole process.
    for (const auto& entry : fs::directory_iterator(scratch_directory(), error)) fs::remove_all(entry.path(), error);
}

void invariant_failed(const char* what) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
}

}  // namespace malvora::fuzz
