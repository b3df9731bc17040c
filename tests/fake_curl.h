#pragma once

// Test support for the fake system curl (tests/fake_curl.cpp): installing it where the
// launcher looks for curl, writing its script, reading its log, and the environment that
// points a run at all three.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/e2e.h"

namespace malvora::test_support {

/// What the fake curl answers for one URL (the members of a script entry).
struct FakeCurlReply {
    std::string body{};      ///< the response bytes
    std::string body_file{}; ///< a file whose bytes are the response instead of `body`
    std::string stderr_text{};  ///< written to standard error before the response
    bool flood = false;      ///< write to standard output without end instead
    unsigned delay_ms = 0;   ///< wait before answering
    unsigned exit_code = 0;
};

/// Sets environment variables of this process (an empty optional removes one) and puts the
/// old values back when it goes. Only for a test's own thread, before it starts others.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& set);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

/// One test's fake curl: installed where `system_curl_path()` finds it, with a script and a
/// log of its own in a temporary folder.
/// Linux: the fake is copied to <folder>/System32/curl.exe and `SystemRoot` names the folder.
/// Windows: `SystemRoot` is always the system's (Wine forces C:\windows on every process),
/// so the fake is copied to <SystemRoot>\System32\curl.exe, once for all tests sharing the
/// prefix (an identical copy is left as it is); tests tell their runs apart by the script and
/// log variables alone.
class FakeCurl {
public:
    FakeCurl();

    /// False when the fake could not be installed (the test should fail).
    bool installed() const { return installed_; }

    /// Replaces the script: each URL (or "*", any other URL) with its reply.
    void script(const std::map<std::string, FakeCurlReply>& replies) const;

    /// The variables that steer the fake, for a child's environment (`environment_with`) or
    /// for this process (`ScopedEnvironment`): MALVORA_FAKE_CURL_SCRIPT, MALVORA_FAKE_CURL_LOG
    /// and, on Linux, SystemRoot.
    std::map<std::string, std::string> variables() const;

    /// The same variables in the form `ScopedEnvironment` takes, for a test that calls the
    /// curl runner itself.
    std::map<std::string, std::optional<std::string>> variables_for_this_process() const;

    /// Every run recorded so far, oldest first: {"args":[...],"cwd":"...","stdin":"..."}.
    std::vector<Json> runs() const;

    const TempDir& folder() const { return folder_; }

private:
    TempDir folder_;
    std::string system_root_;  // empty on Windows
    bool installed_ = false;
};

}  // namespace malvora::test_support
