/*
 * Steers a separately run opener and reads back what it left, with files as the channel between
 * the two. Each object draws a random client identifier and names its files by it in a directory
 * shared with other tests: it writes steer/<id> and reads record/<id>.url, .verdict and .reply.
 * The random name keeps tests that run side by side apart. The waiting methods poll those files
 * every 50 ms, and the destructor removes them.
 */
#include "tests/fake_opener.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/text.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora::test_support {

namespace {

// Folds an unreadable file into empty text, so the URL record can be polled before it exists. The
// verdict and the reply are read directly, since their callers must tell a missing file from an
// empty one.
std::string read_or_empty(const std::string& path) {
    auto text = platform::read_file(path);
    return text ? *text : std::string();
}

}  // namespace

FakeOpener::FakeOpener() {
    // <build>/bin holds the test binary; the opener sits in <build>/fake-opener.
    directory_ = platform::join_path(platform::parent_path(build_bin_directory()), "fake-opener");
    unsigned char bytes[8] = {};
    (void)platform::fill_random(bytes, sizeof bytes);
    std::string id = to_hex(bytes, sizeof bytes);
    id.insert(id.begin(), 't');
    id.append(".apps.googleusercontent.com");
    client_id_ = std::move(id);
    (void)platform::create_directories(platform::join_path(directory_, "steer"));
}

FakeOpener::~FakeOpener() {
    const std::string record = platform::join_path(platform::join_path(directory_, "record"), client_id_);
    for (const char* suffix : {".url", ".verdict", ".reply"}) (void)platform::remove_file(record + suffix);
    (void)platform::remove_file(platform::join_path(platform::join_path(directory_, "steer"), client_id_));
}

void FakeOpener::steer(const std::string& answer, const std::string& code) const {
    // The whole file is rewritten, so a later call without a code also drops the code of an
    // earlier one.
    std::string text = "answer=" + answer + "\n";
    if (!code.empty()) text += "code=" + code + "\n";
    (void)platform::write_file(platform::join_path(platform::join_path(directory_, "steer"), client_id_), text);
}

std::string FakeOpener::urls() const {
    return read_or_empty(platform::join_path(platform::join_path(directory_, "record"), client_id_ + ".url"));
}

std::string FakeOpener::wait_for_urls(std::size_t count, unsigned timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string text;
    for (;;) {
        text = urls();
        // Counts line ends, not URLs: "a\nb" counts as 1, so a last line still being written does
        // not satisfy the wait.
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) return text;
        // On timeout the text so far is returned, possibly with fewer than `count` lines, so
        // callers must check it themselves.
        if (std::chrono::steady_clock::now() >= deadline) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<std::string> FakeOpener::verdict() const {
    auto text = platform::read_file(platform::join_path(platform::join_path(directory_, "record"), client_id_ + ".verdict"));
    if (!text) return std::nullopt;
    std::string line = *text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

std::optional<std::string> FakeOpener::wait_for_reply(unsigned timeout_ms) const {
    const std::string path = platform::join_path(platform::join_path(directory_, "record"), client_id_ + ".reply");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto text = platform::read_file(path)) return *text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

std::string FakeOpener::where() const {
    return "the fake opener did not run: " + platform::join_path(directory_, "xdg-open") +
           " must be first on PATH (CTest puts it there)";
}

}  // namespace malvora::test_support
