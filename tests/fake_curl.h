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

/// One test's fake curl: installed where `platform::system_curl_path()` finds it, with a
/// script and a log of its own in a temporary folder.
/// Linux: the fake is copied to <folder>/bin/curl, and that folder goes first on `PATH`.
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
    /// and, on Linux, PATH with the fake's folder before this process's own PATH (taken when
    /// this is called).
    std::map<std::string, std::string> variables() const;

    /// The same variables in the form `ScopedEnvironment` takes, for a test that calls the
    /// curl runner itself.
    std::map<std::string, std::optional<std::string>> variables_for_this_process() const;

    /// Every run recorded so far, oldest first: {"args":[...],"cwd":"...","stdin":"..."}.
    std::vector<Json> runs() const;

    const TempDir& folder() const { return folder_; }

private:
    TempDir folder_;
    std::string bin_;  // the fake's folder on PATH; empty on Windows
    bool installed_ = false;
};

/// The variables under which `platform::system_curl_path()` finds no curl at all, given an
/// empty folder: PATH naming it alone (Linux), SystemRoot naming it (Windows; in this process
/// only, since Wine sets SystemRoot again in every child).
std::map<std::string, std::string> variables_without_curl(const TempDir& empty);

/// `variables` in the form `ScopedEnvironment` takes.
std::map<std::string, std::optional<std::string>> for_this_process(
    const std::map<std::string, std::string>& variables);

}  // namespace malvora::test_support
