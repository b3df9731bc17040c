// The real launcher, with the fake engine and the fake curl: the update thread's statuses,
// the page installed from the channel and served, and what is left in the profile.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"
#include "tests/running_launcher.h"
#include "tests/test_channel.h"
#include "updates/channel.h"
#include "updates/channel_status.h"

namespace malvora {
namespace {

using test_support::FakeCurl;
using test_support::FakeCurlReply;
using test_support::Installation;
using test_support::TempDir;
using test_support::TestChannelKey;

std::optional<std::string> file_text(const std::string& path) {
    auto text = platform::read_file(path);
    if (!text) return std::nullopt;
    return *text;
}

// One launch kept running by the fake engine until `stop` or the object goes.
class RunningLauncher {
public:
    RunningLauncher(const Installation& installation, const std::string& local,
                    std::map<std::string, std::string> set) {
        set["LOCALAPPDATA"] = local;
        set["MALVORA_FAKE_RECORD"] = dir_.file("record.json");
        set["MALVORA_FAKE_STAY"] = dir_.file("stay");
        auto process = test_support::start_launcher(installation, {}, std::move(set), dir_.path());
        EXPECT_TRUE(process) << process.error().text();
        if (process) process_.emplace(std::move(*process));
    }
    ~RunningLauncher() { stop(); }

    /// The home URL the engine was given, once it has started.
    std::optional<std::string> home_url() {
        auto record = test_support::wait_for_json_file(dir_.file("record.json"));
        if (!record) return std::nullopt;
        for (const auto& arg : (*record)["args"])
            if (arg.get<std::string>().rfind("--malvora-home=", 0) == 0) return arg.get<std::string>().substr(15);
        return std::nullopt;
    }

    /// Lets the engine end, then waits (bounded) for the launcher to end.
    void stop() {
        if (!process_) return;
        (void)platform::write_file(dir_.file("stay"), "");
        for (int i = 0; i < 600; ++i) {
            auto code = process_->try_exit_code();
            if (!code || code->has_value()) break;
            platform::sleep_ms(50);
        }
        process_.reset();
    }

private:
    test_support::LauncherSession session_;  // no other test's launcher meets this one
    TempDir dir_;
    std::optional<platform::Process> process_;
};

// GET of the home URL as the engine sends it; the whole raw reply.
std::string get_page(const std::string& url) {
    const std::size_t slash = url.find('/', 7);
    const std::string host = url.substr(7, slash - 7), path = url.substr(slash);
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nAccept: text/html\r\n\r\n";
    auto reply = test_support::exchange_with(port, request);
    return reply ? std::move(*reply) : std::string();
}

std::optional<Json> native_state_in(const std::string& reply) {
    std::smatch match;
    if (!std::regex_search(reply, match, std::regex(R"((\{"api":303,.*?"version":[0-9]+\}))"))) return std::nullopt;
    return parse_json(match[1].str());
}

// Every distinct text estado.txt held, in order, until it holds one of `final` (bounded).
std::vector<std::string> watch_status(const std::string& path, const std::vector<std::string_view>& final) {
    std::vector<std::string> seen;
    for (int i = 0; i < 3000; ++i) {  // 60 seconds at most
        if (auto text = file_text(path); text && !text->empty() && (seen.empty() || seen.back() != *text)) {
            seen.push_back(*text);
            if (std::find(final.begin(), final.end(), *text) != final.end()) return seen;
        }
        platform::sleep_ms(20);
    }
    return seen;
}

const std::vector<std::string_view> kFinalStatuses = {channel_status::kVerified, channel_status::kRejected,
                                                      channel_status::kNoConnection, channel_status::kCheckFailed};

// An installation trusting a key of the test's own, with canal.txt configuring the channel.
struct ChannelInstallation {
    TempDir dir;
    Installation installation{dir.path()};
    TestChannelKey key;
    std::string local = dir.file("local");
    std::string profile = test_support::profile_under(local);

    explicit ChannelInstallation(bool configured = true) {
        EXPECT_TRUE(test_support::trust_channel_key(installation.launcher, key.public_key()));
        if (configured) {
            EXPECT_TRUE(platform::write_file(platform::join_path(installation.directory, "canal.txt"),
                                             std::string(default_channel_address())));
        }
        EXPECT_TRUE(platform::create_directories(profile));
    }
    std::string profile_file(const char* name) const { return platform::join_path(profile, name); }
};

std::string channel_address() {
    const std::string_view address = default_channel_address();
    return std::string(address.substr(0, address.size() - 1));
}

const std::string kNewPage = "<!doctype html><title>Nueva</title><p>Portada 640</p><script>const native=/*NATIVE*/null;</script>";

TEST(UpdatesEndToEnd, NewerDocumentIsInstalledByteForByteAndServed) {
    ChannelInstallation setup;
    FakeCurl curl;
    ASSERT_TRUE(curl.installed());
    const std::string document = setup.key.document(640, kNewPage);
    // The delay keeps the check going long enough to see its first status.
    curl.script({{channel_address(), {.body = document, .delay_ms = 2000}}});
    ASSERT_TRUE(platform::write_file(setup.profile_file("estado.txt"), "Canal sin configurar"));

    RunningLauncher launcher(setup.installation, setup.local, curl.variables());
    const auto seen = watch_status(setup.profile_file("estado.txt"), kFinalStatuses);
    const auto url = launcher.home_url();
    ASSERT_TRUE(url);
    const std::vector<std::string> expected = {std::string(channel_status::kChecking),
                                               std::string(channel_status::kVerified)};
    // The earlier run's status may still be there at the first look; after it, exactly these.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::vector<std::string>(seen.end() - std::min<std::size_t>(seen.size(), 2), seen.end()), expected);
    EXPECT_EQ(file_text(setup.profile_file("portada.json")), document);
    EXPECT_EQ(test_support::downloads_left(setup.profile), std::vector<std::string>());

    const std::string reply = get_page(*url);
    EXPECT_NE(reply.find("<p>Portada 640</p>"), std::string::npos);
    const auto state = native_state_in(reply);
    ASSERT_TRUE(state) << reply.substr(0, 300);
    EXPECT_EQ((*state)["version"], 640);
    EXPECT_EQ((*state)["channel"], "Canal verificado");
    launcher.stop();

    const auto runs = curl.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["args"].back(), channel_address());
}

TEST(UpdatesEndToEnd, EachOutcomeIsWrittenAndShownAndNothingIsLeftBehind) {
    const std::string stored_page = "<p>Guardada 700</p>/*NATIVE*/null";
    struct Case {
        const char* name;
        std::function<std::string(const TestChannelKey&)> body;
        unsigned exit_code;
        std::string_view status;
    };
    const Case cases[] = {
        {"older", [](auto& k) { return k.document(650, kNewPage); }, 0, channel_status::kVerified},
        {"equal", [](auto& k) { return k.document(700, kNewPage); }, 0, channel_status::kVerified},
        {"rejected", [](auto&) { return TestChannelKey().document(900, kNewPage); }, 0, channel_status::kRejected},
        {"curl fails", [](auto& k) { return k.document(900, kNewPage); }, 28, channel_status::kNoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelInstallation setup;
        FakeCurl curl;
        ASSERT_TRUE(curl.installed());
        const std::string stored = setup.key.document(700, stored_page);
        ASSERT_TRUE(platform::write_file(setup.profile_file("portada.json"), stored));
        curl.script({{channel_address(), {.body = c.body(setup.key), .exit_code = c.exit_code}}});

        RunningLauncher launcher(setup.installation, setup.local, curl.variables());
        const auto seen = watch_status(setup.profile_file("estado.txt"), kFinalStatuses);
        const auto url = launcher.home_url();
        ASSERT_TRUE(url);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.status);
        EXPECT_EQ(file_text(setup.profile_file("portada.json")), stored);
        if (c.exit_code == 0) {
            EXPECT_EQ(test_support::downloads_left(setup.profile), std::vector<std::string>());
        }
        const auto state = native_state_in(get_page(*url));
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["version"], 700);
        EXPECT_EQ((*state)["channel"], std::string(c.status));
    }
}

TEST(UpdatesEndToEnd, RejectedDocumentLeavesNoFiles) {
    ChannelInstallation setup;
    FakeCurl curl;
    ASSERT_TRUE(curl.installed());
    curl.script({{channel_address(), {.body = setup.key.document(501, "<p>sin marcador</p>")}}});
    RunningLauncher launcher(setup.installation, setup.local, curl.variables());
    ASSERT_TRUE(launcher.home_url());
    const auto seen = watch_status(setup.profile_file("estado.txt"), kFinalStatuses);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), channel_status::kRejected);
    EXPECT_EQ(test_support::downloads_left(setup.profile), std::vector<std::string>());
    EXPECT_FALSE(platform::file_exists(setup.profile_file("portada.json")));
}

TEST(UpdatesEndToEnd, UnconfiguredChannelIsShownAndCurlNeverRuns) {
    ChannelInstallation setup(/*configured=*/false);
    FakeCurl curl;
    ASSERT_TRUE(curl.installed());
    curl.script({{"*", {.body = setup.key.document(900, kNewPage)}}});
    RunningLauncher launcher(setup.installation, setup.local, curl.variables());
    const auto url = launcher.home_url();
    ASSERT_TRUE(url);
    EXPECT_EQ(file_text(setup.profile_file("estado.txt")), std::string(channel_status::kNotConfigured));
    const auto state = native_state_in(get_page(*url));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["channel"], "Canal sin configurar");
    EXPECT_EQ((*state)["version"], 500);
    launcher.stop();
    EXPECT_TRUE(curl.runs().empty());
}

#ifndef _WIN32
// Under Wine a child's SystemRoot is always the prefix's, where the fake curl is installed;
// the in-process check covers a missing curl there.
TEST(UpdatesEndToEnd, MissingCurlGivesCouldNotCheck) {
    ChannelInstallation setup;
    TempDir empty;
    RunningLauncher launcher(setup.installation, setup.local, test_support::variables_without_curl(empty));
    const auto seen = watch_status(setup.profile_file("estado.txt"), kFinalStatuses);
    const auto url = launcher.home_url();
    ASSERT_TRUE(url);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), channel_status::kCheckFailed);
    const auto state = native_state_in(get_page(*url));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["channel"], "No se pudo comprobar");
}

// A stack limit of a terabyte leaves no room for a new thread's stack (each takes the limit
// as its size), while the main thread runs on: the update thread cannot be created. The
// status must then belong to this run, not the earlier run's "Canal verificado". (The
// home server thread cannot start either, so the launcher ends with its failure message.)
TEST(UpdatesEndToEnd, UpdateThreadThatCannotStartGivesCouldNotCheck) {
    const std::string prlimit = "/usr/bin/prlimit";
    if (!platform::file_exists(prlimit)) GTEST_SKIP() << "no " << prlimit;
    ChannelInstallation setup;
    FakeCurl curl;
    ASSERT_TRUE(curl.installed());
    curl.script({{"*", {.exit_code = 7}}});  // a thread that ran would write "Sin conexión al canal"
    ASSERT_TRUE(platform::write_file(setup.profile_file("estado.txt"), "Canal verificado"));
    auto set = curl.variables();
    set["LOCALAPPDATA"] = setup.local;
    TempDir scratch;
    set["XDG_RUNTIME_DIR"] = scratch.path();  // its own single-instance lock
    platform::ProcessSpec command;
    command.program = prlimit;
    command.args = {"--stack=1099511627776", setup.installation.launcher};
    command.environment = test_support::environment_with(set);
    command.stderr_path = scratch.file("stderr.txt");
    auto process = platform::start_process(command);
    ASSERT_TRUE(process);
    ASSERT_TRUE(test_support::exit_code_within(*process, 30000));
    EXPECT_EQ(file_text(setup.profile_file("estado.txt")), std::string(channel_status::kCheckFailed));
    EXPECT_TRUE(curl.runs().empty());
}
#endif

}  // namespace
}  // namespace malvora
