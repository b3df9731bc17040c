// The cost of a crash-safe save: `write_replacing` (the temporary file flushed before the
// rename, the directory after it) against its peer measured in the same run, the same write
// and rename with nothing flushed. Rounds alternate between the two so that both meet the
// same state of the disk.
//
//   build/linux/bin/save_bench [saves-per-round] [rounds] [directory]
//
// The directory defaults to a fresh one in the system's temporary folder; give one on the
// disk that holds LOCALAPPDATA to measure the profile's real disk.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/file_store.h"
#include "accounts/sealed.h"
#include "base/clock.h"
#include "base/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/random.h"

using namespace malvora;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "save_bench: %s\n", what.c_str());
    std::exit(1);
}

// The unflushed save of before: the same temporary file, the same rename.
Status save_unflushed(const std::string& target, const std::string& bytes) {
    const std::string temporary = temporary_path(target);
    if (Status written = platform::write_file(temporary, bytes); !written) return written;
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) return Error::os(error.value(), error.message());
    return {};
}

struct Figures {
    std::vector<double> micros;
    void add(double us) { micros.push_back(us); }
    double at(double fraction) {
        std::sort(micros.begin(), micros.end());
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(fraction * micros.size()))];
    }
    double mean() const {
        double sum = 0;
        for (double us : micros) sum += us;
        return sum / micros.size();
    }
};

template <class Save>
void round(Figures& figures, int saves, const std::string& target, const std::string& bytes, Save save) {
    for (int i = 0; i < saves; ++i) {
        const auto start = Clock::now();
        if (Status saved = save(target, bytes); !saved) fail("save: " + saved.error().text());
        figures.add(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int saves = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (saves < 1 || rounds < 1) fail("usage: save_bench [saves-per-round] [rounds] [directory]");
    std::string dir;
    bool own_dir = false;
    if (argc > 3) {
        dir = argv[3];
    } else {
        unsigned char suffix[8];
        if (!platform::fill_random(suffix, sizeof suffix)) fail("random source");
        dir = platform::join_path(platform::temp_directory(), "malvora-save-bench-" + to_hex(suffix, sizeof suffix));
        own_dir = true;
    }
    if (!platform::create_directories(dir)) fail("cannot create " + dir);

    // A vault of the size the page's preferences give: a dozen quick links, about 0.7 KB sealed.
    Json prefs = {{"engine", "duckduckgo"}, {"theme", "noche"}, {"clock", 24}, {"eco", true}, {"shield", true}};
    for (int i = 0; i < 12; ++i) prefs["links"].push_back({{"name", "Enlace " + std::to_string(i)}, {"url", "https://ejemplo.es/" + std::to_string(i)}});
    const std::uint8_t key_bytes[VaultKey::kSize] = {7};
    auto sealed = seal(VaultKey(key_bytes), {}, prefs);
    if (!sealed) fail("seal");
    const std::string target = platform::join_path(dir, "user-bench.vault");

    Figures flushed, unflushed;
    for (int r = 0; r < rounds; ++r) {
        round(unflushed, saves, target, *sealed, save_unflushed);
        round(flushed, saves, target, *sealed, [](const std::string& t, const std::string& b) { return write_replacing(t, b); });
    }
    std::printf("save of a %zu-byte vault, %d saves x %d rounds, in %s\n", sealed->size(), saves, rounds, dir.c_str());
    std::printf("%-34s %10s %10s %10s\n", "", "mean us", "p50 us", "p99 us");
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "write_replacing (flushed)", flushed.mean(), flushed.at(0.5), flushed.at(0.99));
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "write + rename, nothing flushed", unflushed.mean(), unflushed.at(0.5),
                unflushed.at(0.99));
    std::printf("ratio flushed / unflushed (mean): %.1f\n", flushed.mean() / unflushed.mean());
    if (own_dir) {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    return 0;
}
