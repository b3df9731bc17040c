// Register and sign-in latency of the account registry, each two Argon2id evaluations of the
// account hasher (19,456 KiB, t=2, p=1), against one evaluation of the same parameters by the
// reference argon2 command (Debian's package argon2), measured in the same run, round by round.
//
//   build/linux/bin/accounts_bench [rounds]
//
// The reference figure is the hashing time the argon2 command prints itself, so the start of
// its process is not counted against it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts/password_hash.h"
#include "accounts/registry.h"
#include "base/text.h"
#include "bench/scratch_directory.h"
#include "platform/environment.h"
#include "platform/files.h"

using namespace malvora;

namespace {

constexpr const char* kReference = "/usr/bin/argon2";
const std::string kPassword = "contraseña de prueba";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "accounts_bench: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One evaluation by the reference command: the milliseconds it reports for its hashing.
double reference_evaluation_ms(const std::string& dir, int round) {
    const std::string out = platform::join_path(dir, "argon2.txt");
    char salt[32];
    std::snprintf(salt, sizeof salt, "benchsalt%07d", round);  // 16 bytes, like ours
    const std::string command = "printf %s 'passwordpassword' | " + std::string(kReference) + " " + salt +
                                " -id -t 2 -k 19456 -p 1 -l 32 > " + out;
    if (std::system(command.c_str()) != 0) fail("the argon2 command failed");
    auto text = platform::read_file(out);
    if (!text) fail("no output from argon2");
    const std::size_t at = text->rfind(" seconds");
    if (at == std::string::npos) fail("argon2 printed no time");
    const std::size_t start = text->rfind('\n', at) + 1;
    return std::strtod(text->substr(start, at - start).c_str(), nullptr) * 1000.0;
}

// Every account here signs in with a password: no Google sign-in is ever under way.
class NoGoogleSignIn final : public GoogleLink {
public:
    std::optional<VerifiedGoogleIdentity> take_verified_identity() override { return std::nullopt; }
    void drop_flow() override {}
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    if (rounds < 1 || rounds > 1000) fail("usage: accounts_bench [rounds]");
    if (!platform::file_exists(kReference)) fail("the argon2 command is missing: run scripts/setup");
    auto scratch = bench::fresh_directory("malvora-bench-");
    if (!scratch) fail("scratch folder: " + scratch.error().text());
    const std::string dir = *scratch;
    const std::string settings = platform::join_path(dir, "inicio.json");

    AccountSession session;
    NoGoogleSignIn google;
    const auto act = [&](const Json& request) {
        // Each attempt in a window of its own, so the limit never answers for the hasher.
        const Clock::time_point now = session.attempt_window_start + std::chrono::seconds(60);
        auto reply = handle_account_action(session, settings, google, request, now);
        if (!reply) fail("account action failed: " + reply.error().text());
        return *reply;
    };
    const auto form = [&](const char* action, const std::string& name) {
        return Json{{"action", action}, {"name", name},   {"password", kPassword},
                    {"email", "ana@example.org"}, {"accept", true}, {"provider", "email"}};
    };

    // Warm-up: the first evaluation pays for choosing the block function and first touches.
    if (act(form("register", "warm")) != "ok") fail("warm-up register refused");
    act({{"action", "logout"}});
    (void)reference_evaluation_ms(dir, 0);

    std::vector<double> registers, logins, evaluations, references;
    const auto stored = parse_phc_string(platform::read_file(platform::join_path(dir, "account-warm.phc")).value());
    if (!stored) fail("the warm-up password file does not parse");
    for (int round = 1; round <= rounds; ++round) {
        const std::string name = "user" + std::to_string(round);
        Clock::time_point start = Clock::now();
        if (act(form("register", name)) != "ok") fail("register refused");
        registers.push_back(ms_since(start));
        act({{"action", "logout"}});

        start = Clock::now();
        if (act(form("login", name)) != "ok") fail("login refused");
        logins.push_back(ms_since(start));
        act({{"action", "logout"}});

        start = Clock::now();
        if (!verify_password(*stored, kPassword)) fail("verification failed");
        evaluations.push_back(ms_since(start));

        references.push_back(reference_evaluation_ms(dir, round));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    const double reg = median(registers), login = median(logins), ours = median(evaluations),
                 reference = median(references);
    std::printf("accounts_bench: %d rounds, medians, Argon2id m=19456 KiB t=2 p=1\n", rounds);
    std::printf("  one evaluation, ours (verification)     %8.1f ms\n", ours);
    std::printf("  one evaluation, reference argon2        %8.1f ms\n", reference);
    std::printf("  register (two evaluations + files)      %8.1f ms   %.2fx one reference evaluation\n", reg,
                reg / reference);
    std::printf("  login (two evaluations + files)         %8.1f ms   %.2fx one reference evaluation\n", login,
                login / reference);
    std::printf("  login against one evaluation of ours    %8.2fx   (the key is derived alongside the check)\n",
                login / ours);
    auto load = platform::read_file("/proc/loadavg");
    if (load) std::printf("  machine load average: %s", load->c_str());
    std::printf("  goal: login under 45 ms (%s) and under 2.5x (%s)\n", login < 45 ? "met" : "missed",
                login / reference < 2.5 ? "met" : "missed");
    return 0;
}
