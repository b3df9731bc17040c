// One Argon2id evaluation of the account hasher (19,456 KiB, t=2, p=1) against Debian's
// libargon2 with the same parameters, password and salt, on the same two clocks (the steady
// clock's wall time and the process's CPU time, std::clock), round by round in one run; the
// output bytes must be equal. Then the registry's register and login (two evaluations each)
// in profiles of 1, 100 and 10,000 accounts, and a login of a name without an account, which
// hashes nothing and shows what the number of accounts alone costs.
//
//   build/linux/bin/accounts_bench [rounds]
//
// The reference runs in build/linux/bin/argon2_reference, a program of its own (see its
// header comment); it times its evaluations itself, so its process start is not counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
#include "platform/process.h"
#include "platform/whole_file.h"
#include "profile/profile.h"

using namespace malvora;

namespace {

const std::string kPassword = "contraseña de prueba";
constexpr int kEvaluationsPerRound = 3;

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

// Wall and CPU milliseconds of single evaluations.
struct Times {
    std::vector<double> wall_ms, cpu_ms;
};

// `kEvaluationsPerRound` evaluations by the reference program, after its warm-up; their
// times go to `times`, and the output bytes it printed are returned.
std::string reference_evaluations(const std::string& program, const std::string& salt, Times& times) {
    platform::ProcessSpec run;
    run.program = program;
    run.args = {to_hex(kPassword.data(), kPassword.size()), to_hex(salt.data(), salt.size()),
                std::to_string(kAccountHasherMemoryKiB), std::to_string(kAccountHasherPasses),
                std::to_string(kAccountHasherLanes), std::to_string(kEvaluationsPerRound)};
    run.pipes = true;
    auto process = platform::start_process(run);
    if (!process) fail("cannot start the reference: " + process.error().text());
    process->close_input();
    auto output = process->read_output(4096);
    auto code = process->wait();
    if (!output || !code || *code != 0) fail("the reference failed");
    std::size_t at = 0;
    for (int i = 0; i < kEvaluationsPerRound; ++i) {
        const std::size_t end = output->find('\n', at);
        if (end == std::string::npos) fail("the reference printed too few times");
        char* rest = nullptr;
        const double wall_us = std::strtod(output->c_str() + at, &rest);
        const double cpu_us = std::strtod(rest, nullptr);
        times.wall_ms.push_back(wall_us / 1000);
        times.cpu_ms.push_back(cpu_us / 1000);
        at = end + 1;
    }
    const std::size_t end = output->find('\n', at);
    return output->substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every account here signs in with a password: no Google sign-in is ever under way.
class NoGoogleSignIn final : public GoogleLink {
public:
    std::optional<GoogleIdentity> take_verified_identity() override { return std::nullopt; }
    void drop_flow() override {}
};

// A profile with `accounts` accounts: `accounts` - 1 made by copying the files of one that
// registered, and the account "ana", which the benchmark signs in as.
struct ProfileUnderTest {
    std::size_t accounts;
    AccountStore store{Profile(std::string())};
    std::vector<double> register_ms, login_ms, missing_us;
};

Json form(const char* action, const std::string& name) {
    return Json{{"action", action},          {"name", name},   {"password", kPassword},
                {"email", "ana@example.org"}, {"accept", true}, {"provider", "email"}};
}

std::string act(ProfileUnderTest& profile, const Json& request) {
    NoGoogleSignIn google;
    // Each attempt in a window of its own, so the limit never answers for the hasher.
    const Clock::time_point now = profile.store.session.attempt_window_start + std::chrono::seconds(61);
    auto reply = handle_account_action(profile.store, google, request, now);
    if (!reply) fail("account action failed: " + reply.error().text());
    return *reply;
}

void make_profile(ProfileUnderTest& profile, const std::string& dir) {
    (void)platform::create_directories(dir);
    profile.store.profile = Profile(dir);
    if (act(profile, form("register", "ana")) != "ok") fail("register refused");
    act(profile, {{"action", "logout"}});
    const auto phc = platform::read_file(platform::join_path(dir, "account-ana.phc"));
    const auto identity = platform::read_file(platform::join_path(dir, "account-ana.identity"));
    if (!phc || !identity) fail("the registered account has no files");
    for (std::size_t i = 1; i < profile.accounts; ++i) {
        const std::string name = "cuenta" + std::to_string(i);
        if (!platform::write_file(platform::join_path(dir, "account-" + name + ".phc"), *phc) ||
            !platform::write_file(platform::join_path(dir, "account-" + name + ".identity"), *identity))
            fail("cannot write the profile's accounts");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    if (rounds < 1 || rounds > 1000) fail("usage: accounts_bench [rounds]");
    auto self = platform::own_executable_path();
    if (!self) fail("own path: " + self.error().text());
    const std::string reference = platform::join_path(platform::parent_path(*self), "argon2_reference");
    if (!platform::file_exists(reference)) fail("argon2_reference was not built: libargon2-dev is missing (run scripts/setup)");
    auto scratch = bench::fresh_directory("malvora-bench-");
    if (!scratch) fail("scratch folder: " + scratch.error().text());
    const std::string dir = *scratch;

    std::vector<ProfileUnderTest> profiles;
    for (const std::size_t accounts : {1, 100, 10000})
        profiles.push_back(ProfileUnderTest{accounts, AccountStore(Profile(std::string())), {}, {}, {}});
    for (ProfileUnderTest& profile : profiles)
        make_profile(profile, platform::join_path(dir, "perfil" + std::to_string(profile.accounts)));

    // Ours: verifying a PHC string whose hash is the reference's output is true exactly when
    // our evaluation gives the same bytes.
    const std::string salt = "sal de 16 bytes!";
    Times ours, theirs;
    std::string reference_output = reference_evaluations(reference, salt, theirs);
    PhcString stored{kAccountHasherMemoryKiB, kAccountHasherPasses, kAccountHasherLanes, salt, {}};
    for (std::size_t i = 0; i + 1 < reference_output.size(); i += 2)
        stored.hash.push_back(static_cast<char>(std::strtoul(reference_output.substr(i, 2).c_str(), nullptr, 16)));
    if (stored.hash.size() != kAccountHasherHashBytes) fail("the reference printed no output bytes");
    if (!verify_password(stored, kPassword)) fail("our output bytes differ from the reference's");
    theirs = Times{};

    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < kEvaluationsPerRound; ++i) {
            const Clock::time_point wall0 = Clock::now();
            const std::clock_t cpu0 = std::clock();
            if (!verify_password(stored, kPassword)) fail("our output bytes differ from the reference's");
            const std::clock_t cpu1 = std::clock();
            ours.wall_ms.push_back(ms_since(wall0));
            ours.cpu_ms.push_back(1000.0 * static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC);
        }
        if (reference_evaluations(reference, salt, theirs) != reference_output) fail("the reference's output changed");
        for (ProfileUnderTest& profile : profiles) {
            const std::string name = "nueva" + std::to_string(round);
            Clock::time_point start = Clock::now();
            if (act(profile, form("register", name)) != "ok") fail("register refused");
            profile.register_ms.push_back(ms_since(start));
            act(profile, {{"action", "logout"}});
            start = Clock::now();
            if (act(profile, form("login", "ana")) != "ok") fail("login refused");
            profile.login_ms.push_back(ms_since(start));
            act(profile, {{"action", "logout"}});
            start = Clock::now();
            for (int k = 0; k < 100; ++k)
                if (act(profile, form("login", "nadie" + std::to_string(k))) != "invalid") fail("a login without an account passed");
            profile.missing_us.push_back(ms_since(start) * 10);  // 100 logins: ms * 1000 / 100
            // The profile keeps its number of accounts.
            const std::string& folder = profile.store.profile.directory();
            for (const char* file : {"account-%.phc", "account-%.identity", "user-%.vault"}) {
                std::string path = file;
                path.replace(path.find('%'), 1, name);
                (void)platform::remove_file(platform::join_path(folder, path));
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    const double our_wall = median(ours.wall_ms), their_wall = median(theirs.wall_ms);
    const double our_cpu = median(ours.cpu_ms), their_cpu = median(theirs.cpu_ms);
    std::printf("accounts_bench: %d rounds, medians; Argon2id m=19456 KiB t=2 p=1, 32 bytes, same password and salt,\n"
                "output bytes equal to the reference's\n",
                rounds);
    std::printf("one evaluation           %14s %14s\n", "wall (steady)", "CPU (process)");
    std::printf("  ours (libsodium)       %11.2f ms %11.2f ms\n", our_wall, our_cpu);
    std::printf("  reference (libargon2)  %11.2f ms %11.2f ms\n", their_wall, their_cpu);
    std::printf("  ours / reference       %11.2fx   %11.2fx\n", our_wall / their_wall, our_cpu / their_cpu);
    std::printf("\nby the number of accounts in the profile (wall, steady clock):\n");
    std::printf("  %8s %12s %12s %14s %14s %22s\n", "accounts", "register ms", "login ms", "register/eval",
                "login/eval", "login, no account us");
    for (const ProfileUnderTest& profile : profiles) {
        const double reg = median(profile.register_ms), login = median(profile.login_ms);
        std::printf("  %8zu %12.1f %12.1f %13.2fx %13.2fx %22.1f\n", profile.accounts, reg, login, reg / our_wall,
                    login / our_wall, median(profile.missing_us));
    }
    auto load = platform::read_file("/proc/loadavg");
    if (load) std::printf("machine load average: %s", load->c_str());
    std::printf("goal: login under 45 ms (%s) and under 2.5x one reference evaluation (%s)\n",
                median(profiles[0].login_ms) < 45 ? "met" : "missed",
                median(profiles[0].login_ms) / their_wall < 2.5 ? "met" : "missed");
    return 0;
}
