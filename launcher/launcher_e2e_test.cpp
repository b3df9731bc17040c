// The real launcher in a temporary installation with the fake engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/running_launcher.h"
#include "tests/trap_files.h"

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;

using Started = test_support::EngineRun;

// Runs the launcher with the given folder as its local application data. The result holds the
// launcher's own outcome in run and, in record, the arguments and working directory the fake
// engine saw; record is empty when the engine did not start.
Started start(const Installation& installation, const TempDir& dir, const std::string& local,
              const std::vector<std::string>& args = {}, std::map<std::string, std::string> env = {}) {
    return test_support::run_with_engine_record(installation, dir, local, args, std::move(env));
}

// The fixed lines of the failure box. The tests put the expected error text between them and
// compare the whole message.
const std::string kBoxFirst = "No se pudo iniciar Malvora.\n";
const std::string kBoxLast = "\nVolvé a instalar la aplicación si faltan archivos.";

TEST(LauncherEndToEnd, StartsTheEngineWithTheExactCommandLine) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("Local App Data");  // a space, as in many user folders
    const Started started = start(installation, dir, local);
    ASSERT_TRUE(started.run.finished);
    EXPECT_EQ(started.run.exit_code, 0u);
    EXPECT_FALSE(started.run.box_text) << *started.run.box_text;
    // The record is dereferenced from here on, so the test must stop if the engine never reported.
    ASSERT_TRUE(started.record);

    const Json& args = (*started.record)["args"];
    ASSERT_EQ(args.size(), 3u);
    // The port is chosen at run time and the token is random, so only their form can be checked: a
    // port without a leading zero and exactly 32 lowercase digits. The whole argument has to
    // match.
    EXPECT_TRUE(std::regex_match(args[0].get<std::string>(),
                                 std::regex(R"(--malvora-home=http://127\.0\.0\.1:[1-9][0-9]*/inicio/[0-9a-f]{32})")))
        << args[0];
    const std::string profile = test_support::profile_under(local);
    EXPECT_EQ(args[1], "--malvora-profile=" + platform::join_path(profile, "chromium"));
    EXPECT_EQ(args[2], "--malvora-filter=1");
    EXPECT_TRUE(platform::file_exists(platform::join_path(profile, "chromium")));

    const std::string cwd = (*started.record)["cwd"];
    EXPECT_TRUE(cwd == platform::join_path(installation.directory, "chromium")) << cwd;

    auto ventana = platform::read_file(platform::join_path(profile, "ventana"));
    ASSERT_TRUE(ventana);
    // The file holds the process id alone; a line end or any other character would fail the match.
    EXPECT_TRUE(std::regex_match(*ventana, std::regex("[1-9][0-9]*"))) << *ventana;
}

// Only a valid settings object whose shield is the JSON value false switches the filter off.
// Whatever cannot be used leaves it on.
TEST(LauncherEndToEnd, MachineSettingsChooseTheFilterSwitch) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string machine = platform::join_path(test_support::profile_under(local), "machine.json");
    ASSERT_TRUE(platform::create_directories(test_support::profile_under(local)));
    struct Case {
        std::optional<std::string> content;  // nothing: no machine.json
        const char* filter;
    };
    // The padded case is a valid object of 16 characters followed by spaces up to 16385 bytes, one
    // more than the 16384 the launcher accepts, so its false is ignored. The text "false" and the
    // number 0 are not booleans, and a byte order mark makes the file unusable. Where a key is
    // repeated, the last value counts.
    const Case cases[] = {
        {std::nullopt, "--malvora-filter=1"},
        {R"({"eco":false,"shield":false})", "--malvora-filter=0"},
        {R"({"shield":"false"})", "--malvora-filter=1"},
        {R"({"shield":0})", "--malvora-filter=1"},
        {"{\"shield\":false}" + std::string(16385 - 16, ' '), "--malvora-filter=1"},
        {"\xEF\xBB\xBF{\"shield\":false}", "--malvora-filter=1"},
        {"[false]", "--malvora-filter=1"},
        {R"({"shield":true,"shield":false})", "--malvora-filter=0"},
    };
    for (const auto& c : cases) {
        (void)platform::remove_file(machine);
        // The old file has just been removed, so the case without content runs with no settings
        // file at all.
        if (c.content) {
            ASSERT_TRUE(platform::write_file(machine, *c.content));
        }
        const Started started = start(installation, dir, local);
        ASSERT_TRUE(started.record) << c.content.value_or("(none)").substr(0, 40);
        EXPECT_EQ((*started.record)["args"][2], c.filter) << c.content.value_or("(none)").substr(0, 40);
        EXPECT_EQ(started.run.exit_code, 0u);
    }
}

// The token is the last 32 characters of the home address. Only that part is compared, since two
// runs may be given the same port.
TEST(LauncherEndToEnd, EveryRunHasItsOwnPortAndToken) {
    TempDir dir;
    Installation installation(dir.path());
    const Started first = start(installation, dir, dir.file("local"));
    const Started second = start(installation, dir, dir.file("local"));
    ASSERT_TRUE(first.record && second.record);
    const std::string a = (*first.record)["args"][0], b = (*second.record)["args"][0];
    EXPECT_NE(a.substr(a.size() - 32), b.substr(b.size() - 32));
}

// All 16 bytes of the home token are drawn anew at each start. Over eight runs each byte of
// the token takes at least four different values, and no token holds a run of four zero
// bytes; bytes left unfilled (zeros, or whatever the memory held: a path, the same few texts
// again) fail both. By chance either happens about once in twenty million runs.
TEST(LauncherEndToEnd, TheHomeTokenIsRandomThroughout) {
    TempDir dir;
    Installation installation(dir.path());
    constexpr int kRuns = 8;
    std::vector<std::string> tokens;
    for (int run = 0; run < kRuns; ++run) {
        const Started started = start(installation, dir, dir.file("local"));
        ASSERT_TRUE(started.record) << started.run.box_text.value_or("no box");
        const std::string home = (*started.record)["args"][0];
        ASSERT_TRUE(std::regex_search(home, std::regex("/inicio/[0-9a-f]{32}$"))) << home;
        tokens.push_back(home.substr(home.size() - 32));
    }
    std::string all;
    for (const std::string& token : tokens) all += " " + token;
    for (std::size_t byte = 0; byte < 16; ++byte) {
        std::set<std::string> values;
        for (const std::string& token : tokens) values.insert(token.substr(byte * 2, 2));
        EXPECT_GE(values.size(), 4u) << "byte " << byte << " (from the left) of" << all;
    }
    for (const std::string& token : tokens)
        for (std::size_t byte = 0; byte + 4 <= 16; ++byte)
            EXPECT_NE(token.substr(byte * 2, 8), "00000000") << token << " at byte " << byte;
}

TEST(LauncherEndToEnd, OnlyAnExactFirstArgumentSelectsVerification) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");

    const Started verify = start(installation, dir, local, {"--verify"});
    ASSERT_TRUE(verify.run.finished);
    // This installation holds the fake engine and is no complete copy, so the check is expected to
    // fail. The 2 shows that verification ran, and the absent record that no engine was started.
    EXPECT_EQ(verify.run.exit_code, 2u);
    EXPECT_FALSE(verify.record);
    EXPECT_FALSE(platform::file_exists(platform::join_path(local, "MalvoraBrowser")));

    // Other case, a single dash, or the right word in second place all lead to a normal start. The
    // first list names its type so that the bare braces after it can be converted to the same one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--VERIFY"}, {"-verify"}, {"x", "--verify"}}) {
        const Started normal = start(installation, dir, local, args);
        EXPECT_TRUE(normal.run.finished) << args[0];
        EXPECT_TRUE(normal.record) << args[0] << ": " << normal.run.box_text.value_or("no box");
        EXPECT_EQ(normal.run.exit_code, 0u);
    }
}

// Set but empty counts as unset: a relative profile path would be resolved by the engine
// against its own folder, so launcher and engine would use different profiles.
TEST(LauncherEndToEnd, WithoutLocalAppDataTheProfileSitsInTheInstallation) {
    const std::pair<const char*, std::string> cases[] = {{"unset", ""}, {"set but empty", test_support::kSetButEmpty}};
    for (const auto& [what, local] : cases) {
        TempDir dir;
        Installation installation(dir.path());
        const Started started = start(installation, dir, local);
        ASSERT_TRUE(started.record) << what << ": " << started.run.box_text.value_or("no box");
        const std::string profile = test_support::profile_under(installation.directory);
        EXPECT_EQ((*started.record)["args"][1], "--malvora-profile=" + platform::join_path(profile, "chromium")) << what;
        EXPECT_TRUE(platform::file_exists(platform::join_path(profile, "ventana"))) << what;
    }
}

#ifndef _WIN32
// Windows paths cannot hold a double quote; on POSIX the profile path can, and it must
// still reach the engine as one argument.
TEST(LauncherEndToEnd, ProfilePathWithQuoteAndBackslashesArrivesIntact) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("odd \"name\" \\\\");
    const Started started = start(installation, dir, local);
    ASSERT_TRUE(started.record);
    EXPECT_EQ((*started.record)["args"][1],
              "--malvora-profile=" + platform::join_path(test_support::profile_under(local), "chromium"));
}
#endif

// A missing engine is reported in the box, yet the launcher still ends with 0; its exit code does
// not carry the failure.
TEST(LauncherEndToEndGui, MissingEngineShowsFileNotFound) {
    TempDir dir;
    Installation installation(dir.path(), /*with_engine=*/false);
    const Started started = start(installation, dir, dir.file("local"));
    ASSERT_TRUE(started.run.finished);
    EXPECT_EQ(started.run.exit_code, 0u);
    ASSERT_TRUE(started.run.box_text);
    // The system's wording depends on platform and language, so the expected text is taken from
    // reading a file that does not exist. Error number 2 means file not found on Windows and POSIX
    // alike.
    const std::string not_found = platform::read_file(dir.file("absent")).error().text();
    EXPECT_NE(not_found.find(" (os error 2)"), std::string::npos);
    EXPECT_EQ(*started.run.box_text, kBoxFirst + not_found + kBoxLast);
    EXPECT_EQ(started.run.box_caption, "Malvora");
}

// The fake engine ends with the code given in MALVORA_FAKE_EXIT. The launcher shows that code in
// the box and itself still ends with 0.
TEST(LauncherEndToEndGui, AbnormalEngineExitIsShown) {
    TempDir dir;
    Installation installation(dir.path());
    struct Case {
        const char* code;
        const char* line;
    };
    std::vector<Case> cases = {{"1", "Chromium terminó con exit code: 1."}};
#ifdef _WIN32
    // Only Windows can return this code: a POSIX exit status keeps just the low eight bits.
    cases.push_back({"0xc0000005", "Chromium terminó con exit code: 0xc0000005."});
#endif
    for (const auto& c : cases) {
        const Started started = start(installation, dir, dir.file("local"), {}, {{"MALVORA_FAKE_EXIT", c.code}});
        ASSERT_TRUE(started.run.finished);
        EXPECT_EQ(started.run.exit_code, 0u);
        ASSERT_TRUE(started.run.box_text) << c.code;
        EXPECT_EQ(*started.run.box_text, kBoxFirst + c.line + kBoxLast);
    }
}

#ifdef _WIN32
// Only the foreground process may hand the right to come to the front on to another, and the
// launcher, which the user has just started, must hand it to the engine. Wine does not enforce
// the rule, so what can be seen there is the call itself: Wine's relay trace of that one
// function (WINEDEBUG=+relay, narrowed by the prefix's RelayInclude) names the process id.
// Wine writes the trace to this test program's own standard error, so the test runs under
// tests/with_wine_trace.sh, which keeps it in the file MALVORA_WINE_TRACE names.
TEST(LauncherTraced, LetsTheEngineComeToTheFront) {
    const auto trace_file = platform::get_environment_variable("MALVORA_WINE_TRACE");
    if (!trace_file) GTEST_SKIP() << "runs under tests/with_wine_trace.sh";
    // Used both to narrow the trace and to build the line searched for, so the two cannot drift
    // apart.
    constexpr const char* kFunction = "user32.AllowSetForegroundWindow";
    platform::ProcessSpec reg;
    reg.program = "C:\\windows\\system32\\reg.exe";
    reg.args = {"add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t", "REG_SZ", "/d", kFunction, "/f"};
    reg.stdout_path = "NUL";
    // The registry change has to be complete before the launcher starts, so its process is waited
    // for and its exit code checked.
    auto reg_run = platform::start_process(reg);
    ASSERT_TRUE(reg_run);
    auto reg_code = reg_run->wait();
    ASSERT_TRUE(reg_code);
    ASSERT_EQ(*reg_code, 0u);

    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    // The trace is switched on through this run's environment only, which leaves the reg.exe call
    // out of it.
    const Started started = start(installation, dir, local, {}, {{"WINEDEBUG", "+relay"}});
    ASSERT_TRUE(started.run.finished);
    EXPECT_EQ(started.run.exit_code, 0u);
    ASSERT_TRUE(started.record) << "the engine did not start";

    auto ventana = platform::read_file(platform::join_path(test_support::profile_under(local), "ventana"));
    ASSERT_TRUE(ventana);
    char expected[96];
    // The trace writes the argument as eight hexadecimal digits, while ventana holds it in
    // decimal. An id of 300 gives "Call user32.AllowSetForegroundWindow(0000012c)".
    std::snprintf(expected, sizeof expected, "Call %s(%08lx)", kFunction, std::stoul(*ventana));
    auto trace = platform::read_file(*trace_file);
    ASSERT_TRUE(trace);
    EXPECT_NE(trace->find(expected), std::string::npos) << "no \"" << expected << "\" in the trace";
}
#endif

// Without bounds, a read of a link to /dev/zero would fill this much memory and end the
// launcher; the sanitizers reserve far more address space than this for themselves.
constexpr std::size_t kLauncherAddressSpaceMib = test_support::kSanitizedBuild ? 0 : 1024;

// Every file the launcher reads at start-up and for a page, as a named pipe, a link to /dev/zero
// or a file over its limit: the launcher starts, serves the page twice and is still running.
TEST(LauncherEndToEnd, FilesThatAreNoPlainFilesNeitherHangNorEndTheLauncher) {
    // in_profile chooses between the profile and the installation directory; limit is the size
    // that the oversized kind of trap file has to exceed.
    struct Placed {
        bool in_profile;
        const char* name;
        std::size_t limit;
    };
    // The limits differ from file to file, so one common size would not do: a file just over 4096
    // bytes would still be acceptable as machine.json.
    const Placed files[] = {
        {true, "machine.json", 16384}, {true, "inicio.json", 16384}, {true, "estado.txt", 4096},
        {true, "portada.json", 500000}, {false, "canal.txt", 4096}, {false, "google-oauth.json", 16384},
    };
    for (const test_support::TrapFile kind : test_support::trap_files_here()) {
        SCOPED_TRACE(test_support::trap_file_name(kind));
        TempDir dir;
        Installation installation(dir.path());
        const std::string local = dir.file("local");
        const std::string profile = test_support::profile_under(local);
        ASSERT_TRUE(platform::create_directories(profile));
        // All six files are replaced at once, so a single launcher run meets every one of them.
        // Any file already there is removed first to free its name.
        for (const Placed& file : files) {
            const std::string path = platform::join_path(file.in_profile ? profile : installation.directory, file.name);
            (void)platform::remove_file(path);
            ASSERT_TRUE(test_support::make_trap_file(path, kind, file.limit, "{}"));
        }
        test_support::LauncherSession session;
        auto launcher = test_support::start_running_launcher(installation, local, dir, "special", kLauncherAddressSpaceMib);
        // Records the failure and goes on with the next kind; an assertion would end the test and
        // leave the remaining kinds untried.
        if (!launcher) {
            ADD_FAILURE() << launcher.error().text();
            continue;
        }
        // The second request shows that answering the first did not leave the launcher stuck or
        // broken.
        for (int request = 0; request < 2; ++request) {
            auto reply = test_support::exchange_with(launcher->home.port, test_support::home_get_request(launcher->home));
            ASSERT_TRUE(reply) << reply.error().text();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix without scanning the rest of the reply.
            EXPECT_EQ(reply->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply->substr(0, 80);
        }
        // An empty inner value means the process is still running. This has to be asked before the
        // engine is released, because the launcher may end at any moment after that.
        auto running = launcher->process.try_exit_code();
        ASSERT_TRUE(running);
        EXPECT_FALSE(running->has_value()) << "the launcher ended with " << running->value_or(0);
        // The launcher waits for its engine, so without this release the wait below would not
        // return.
        launcher->release_engine();
        auto code = launcher->process.wait();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0u);
    }
}

}  // namespace
}  // namespace malvora
