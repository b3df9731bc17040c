#include "curl/curl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/fake_curl.h"

namespace malvora {
namespace {

using test_support::FakeCurl;
using test_support::FakeCurlReply;
using test_support::ScopedEnvironment;
using test_support::TempDir;

const std::vector<std::string> kFixedArguments = {"-q",           "--silent", "--fail",  "--max-time", "15",
                                                  "--max-filesize", "65536",  "--proto", "=https"};

// Runs `work` on a thread of its own and waits for it at most a minute, so that a runner
// that never returns (a pipe left open somewhere) fails the test instead of stalling it.
template <class T, class F>
std::shared_future<T> start(F work) {
    auto promise = std::make_shared<std::promise<T>>();
    std::shared_future<T> future = promise->get_future().share();
    std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
    return future;
}

bool finishes_in_time(const std::shared_future<Result<Json>>& future) {
    return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

std::shared_future<Result<Json>> fetch(std::vector<std::string> args, std::string input) {
    return start<Result<Json>>([args = std::move(args), input = std::move(input)] { return curl_fetch_json(args, input); });
}

std::string text_of(const std::string& path) {
    auto text = platform::read_file(path);
    return text ? *text : std::string();
}

// The JSON string "aaa…" of exactly `size` bytes.
std::string json_string_of_size(std::size_t size) {
    std::string text(size, 'a');
    text.front() = '"';
    text.back() = '"';
    return text;
}

class CurlFetch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.installed()); }

    FakeCurl fake;
    ScopedEnvironment environment{fake.variables_for_this_process()};
};

TEST_F(CurlFetch, FixedArgumentsThenTheCallersAndTheWholeInputBeforeTheOutput) {
    const std::string url = "https://oauth2.example.test/token";
    fake.script({{url, {.body = R"({"access_token":"t"})"}}});
    // Far more than a pipe holds, so the writes are partial and curl reads while we write.
    std::string input;
    for (int i = 0; input.size() < 300000; ++i) input += "code=" + std::to_string(i) + "&";
    const std::vector<std::string> extra = {
        "--request", "POST", "--header", "Content-Type: application/x-www-form-urlencoded",
        "--header",  "X-Odd: \"quoted\" and back\\slash\\", "--data-binary", "@-", url,
    };

    auto result = fetch(extra, input);
    ASSERT_TRUE(finishes_in_time(result));
    ASSERT_TRUE(result.get()) << result.get().error().text();
    EXPECT_EQ(*result.get(), Json({{"access_token", "t"}}));

    const auto runs = fake.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected = kFixedArguments;
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(runs[0]["args"], Json(expected));
    EXPECT_EQ(runs[0]["stdin"], input);
}

TEST_F(CurlFetch, OutputMustBeOneJsonDocumentOfAtMost65536Bytes) {
    struct Case {
        const char* name;
        std::string body;
        unsigned exit_code;
        bool accepted;
    };
    const Case cases[] = {
        {"exactly 65,536 bytes", json_string_of_size(65536), 0, true},
        {"65,537 bytes", json_string_of_size(65537), 0, false},
        {"white space and a line break around", " \r\n {\"a\":[1,2]} \n ", 0, true},
        {"a bare number", "42", 0, true},
        {"empty output", "", 0, false},
        {"only white space", " \n", 0, false},
        {"trailing junk", "{\"a\":1} x", 0, false},
        {"two documents", "{}{}", 0, false},
        {"not JSON", "<html></html>", 0, false},
        {"valid JSON with a non-zero exit", "{\"a\":1}", 22, false},
        {"no output with a non-zero exit", "", 22, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script({{"*", {.body = c.body, .exit_code = c.exit_code}}});
        auto result = fetch({"https://example.test/v1/userinfo"}, "");
        ASSERT_TRUE(finishes_in_time(result));
        EXPECT_EQ(result.get().ok(), c.accepted) << (result.get() ? "" : result.get().error().text());
        if (c.accepted && result.get()) {
            EXPECT_EQ(*result.get(), *parse_json(c.body));
        }
    }
}

TEST_F(CurlFetch, EndlessOutputIsCutOffAndCurlEnded) {
    fake.script({{"*", {.flood = true}}});
    auto result = fetch({"https://example.test/"}, "");
    // Returning at all means curl was ended and waited for: the fake writes 64 MiB otherwise.
    ASSERT_TRUE(finishes_in_time(result));
    ASSERT_FALSE(result.get());
    EXPECT_EQ(result.get().error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(fake.runs().size(), 1u);
}

TEST_F(CurlFetch, CurlThatStopsReadingItsInputIsAFailureNotACrash) {
    // Without "@-" the fake never reads its input; the write meets a closed pipe.
    fake.script({{"*", {.body = "{}"}}});
    auto result = fetch({"https://example.test/"}, std::string(1 << 20, 'x'));
    ASSERT_TRUE(finishes_in_time(result));
    EXPECT_FALSE(result.get());
}

TEST_F(CurlFetch, MissingCurlFails) {
    TempDir empty;
    ScopedEnvironment no_curl(test_support::for_this_process(test_support::variables_without_curl(empty)));
    auto result = fetch({"https://example.test/"}, "input");
    ASSERT_TRUE(finishes_in_time(result));
    ASSERT_FALSE(result.get());
    EXPECT_EQ(result.get().error().kind, ErrorKind::Os);
    auto download = curl_download({"https://example.test/"}, empty.path());
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().kind, ErrorKind::Os);
    EXPECT_TRUE(fake.runs().empty());
}

TEST_F(CurlFetch, DownloadWritesTheFileWhereTheArgumentsSayAndReturnsTheExitCode) {
    TempDir scratch;
    const std::string working = scratch.file("install dir");
    ASSERT_TRUE(platform::create_directories(working));
    struct Case {
        std::string output;  // the -o argument
        std::string written; // where that file is
        unsigned exit_code;
    };
    const Case cases[] = {
        {scratch.file("update part"), scratch.file("update part"), 0},
        {"relative name", platform::join_path(working, "relative name"), 0},
        {scratch.file("failed part"), scratch.file("failed part"), 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string url = "https://channel.example.test/inicio.json";
        fake.script({{url, {.body = "{\"version\":7}", .exit_code = c.exit_code}}});
        const std::vector<std::string> args = {"-q", "-fsS", "--max-time", "15", "--max-filesize", "500000",
                                               "--proto", "=https", "-o", c.output, url};
        const std::size_t before = fake.runs().size();
        auto code = curl_download(args, working);
        ASSERT_TRUE(code) << code.error().text();
        EXPECT_EQ(*code, c.exit_code);
        auto written = platform::read_file(c.written);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, "{\"version\":7}");
        const auto runs = fake.runs();
        ASSERT_EQ(runs.size(), before + 1);
        EXPECT_EQ(runs.back()["args"], Json(args));  // a path with spaces is one argument
        EXPECT_EQ(runs.back()["cwd"], working);
    }
}

TEST_F(CurlFetch, ConcurrentFetchesAndADownloadAllFinish) {
    constexpr int kFetches = 20;
    std::map<std::string, FakeCurlReply> replies;
    for (int i = 0; i < kFetches; ++i)
        replies["https://example.test/" + std::to_string(i)] = {.body = "{\"n\":" + std::to_string(i) + "}"};
    // The download runs for a while, holding whatever handles it inherited.
    replies["https://channel.example.test/"] = {.body = "page", .delay_ms = 300};
    fake.script(replies);

    TempDir scratch;
    auto download = start<Result<std::uint32_t>>([page = scratch.file("page"), dir = scratch.path()] {
        return curl_download({"-o", page, "https://channel.example.test/"}, dir);
    });
    std::vector<std::shared_future<Result<Json>>> fetches;
    for (int i = 0; i < kFetches; ++i) {
        // Each input is larger than a pipe holds: every curl must see the end of its own input,
        // which it cannot while another child holds a copy of that pipe's write end.
        fetches.push_back(fetch({"--data-binary", "@-", "https://example.test/" + std::to_string(i)},
                                std::string(100000, static_cast<char>('a' + i))));
    }
    for (int i = 0; i < kFetches; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(finishes_in_time(fetches[i]));
        ASSERT_TRUE(fetches[i].get()) << fetches[i].get().error().text();
        EXPECT_EQ(*fetches[i].get(), Json({{"n", i}}));
    }
    ASSERT_EQ(download.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(download.get());
    EXPECT_EQ(*download.get(), 0u);
    EXPECT_EQ(text_of(scratch.file("page")), "page");
    EXPECT_EQ(fake.runs().size(), static_cast<std::size_t>(kFetches + 1));
}

#ifndef _WIN32
namespace fs = std::filesystem;

// Makes `path` a file with `bytes` and the permissions `mode`.
void make_file(const std::string& path, const std::string& bytes, fs::perms mode) {
    ASSERT_TRUE(platform::write_file(path, bytes));
    std::error_code error;
    fs::permissions(path, mode, error);
    ASSERT_FALSE(error) << path;
}

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

// Moves this process into a folder for as long as it lives.
class InWorkingDirectory {
public:
    explicit InWorkingDirectory(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InWorkingDirectory() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// A curl that lies in the working directory is not run through an empty PATH entry: the
// fetch and the download fail as with no curl at all.
TEST(CurlPath, CurlInTheWorkingDirectoryIsNotRun) {
    FakeCurl fake;
    ASSERT_TRUE(fake.installed());
    fake.script({{"*", {.body = "{}"}}});
    TempDir here, empty;
    auto built = platform::read_file(test_support::executable_in(test_support::build_bin_directory(), "curl"));
    ASSERT_TRUE(built);
    make_file(here.file("curl"), *built, kExecutable);
    auto variables = fake.variables_for_this_process();
    variables["PATH"] = ":" + empty.path() + "::.";
    ScopedEnvironment environment(variables);
    InWorkingDirectory in_here(here.path());

    auto fetched = fetch({"https://example.test/"}, "");
    ASSERT_TRUE(finishes_in_time(fetched));
    EXPECT_FALSE(fetched.get());
    auto download = curl_download({"https://example.test/"}, here.path());
    EXPECT_FALSE(download);
    EXPECT_TRUE(fake.runs().empty()) << fake.runs().size() << " runs";
}
#endif

// Started as a child of the test below, with the environment that test gives it: downloads
// with curl's output left on this process's standard output, then fetches.
TEST(CurlRelay, DISABLED_Child) {
    const auto dir = platform::get_environment_variable("MALVORA_CURL_RELAY_DIR");
    ASSERT_TRUE(dir);
    auto code = curl_download({"https://relay.example.test/download"}, *dir);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    auto fetched = curl_fetch_json({"https://relay.example.test/fetch"}, "");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, Json({{"relayed", true}}));
}

// A launcher started with an explicit environment (as the end-to-end tests start it) passes
// that environment on to curl, and curl in download mode writes into the launcher's own
// standard output. Its words on standard error never reach the launcher's (on Windows the
// launcher has none).
TEST(CurlRelay, CurlGetsTheEnvironmentAndTheStandardHandlesOfTheProcessThatStartsIt) {
    FakeCurl fake;
    ASSERT_TRUE(fake.installed());
    fake.script({{"https://relay.example.test/download",
                  {.body = "inherited-standard-output", .stderr_text = "curl: (6) Could not resolve host"}},
                 {"https://relay.example.test/fetch", {.body = "{\"relayed\":true}"}}});
    TempDir scratch;
    auto variables = fake.variables();
    variables["MALVORA_CURL_RELAY_DIR"] = scratch.path();

    platform::ProcessSpec command;
    command.program = platform::own_executable_path().value();
    command.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=CurlRelay.DISABLED_Child"};
    command.environment = test_support::environment_with(variables);
    command.stdout_path = scratch.file("stdout.txt");
    command.stderr_path = scratch.file("stderr.txt");
    auto started = platform::start_process(command);
    ASSERT_TRUE(started) << started.error().text();
    auto child = std::make_shared<platform::Process>(std::move(*started));
    auto exit_code = start<Result<std::uint32_t>>([child] { return child->wait(); });
    ASSERT_EQ(exit_code.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    ASSERT_TRUE(exit_code.get());
    const std::string output = text_of(scratch.file("stdout.txt"));
    EXPECT_EQ(*exit_code.get(), 0u) << output;
    EXPECT_NE(output.find("inherited-standard-output"), std::string::npos) << output;
    EXPECT_EQ(fake.runs().size(), 2u);
#ifndef _WIN32
    const std::string errors = text_of(scratch.file("stderr.txt"));
    EXPECT_EQ(errors.find("Could not resolve"), std::string::npos) << errors;
#endif
}

}  // namespace
}  // namespace malvora
