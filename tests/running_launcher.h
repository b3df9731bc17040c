#pragma once

// Harness support, without GoogleTest: the real launcher running with the fake engine, which
// stays alive until told to go and hands over the home URL; requests to its home server.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "tests/e2e.h"

namespace malvora::test_support {

/// Where the running launcher's home server answers.
struct HomeAddress {
    std::uint16_t port = 0;
    std::string host;  ///< "127.0.0.1:<port>"
    std::string path;  ///< "/inicio/<home token>"
};

/// A launcher started with LOCALAPPDATA = `local`, whose fake engine has started (and so whose
/// home server is listening) and waits for `release_engine`.
struct RunningLauncher {
    platform::Process process;
    HomeAddress home;
    std::string stay_file;

    /// Lets the fake engine end; the launcher then ends too, unless it is already gone.
    void release_engine() const;
};

/// Starts the launcher of `installation` (through `start_launcher`, so in a runtime directory of
/// `scratch`); `scratch` also holds the engine's record and stay file, named after `tag`. Fails
/// when the engine has not reported within 30 seconds. The caller holds a LauncherSession.
/// A non-zero `address_space_mib` runs the launcher (and so its engine) with its address space
/// limited to that many MiB (POSIX: `ulimit -v` in a shell that then execs it; ignored on
/// Windows), so that a read without bounds ends it instead of filling the machine's memory.
/// A non-empty `run_under` is a program and its arguments that start the launcher, given the
/// launcher's path as their last argument (strace, say).
Result<RunningLauncher> start_running_launcher(const Installation& installation, const std::string& local,
                                               const TempDir& scratch, const std::string& tag,
                                               std::size_t address_space_mib = 0,
                                               const std::vector<std::string>& run_under = {});

/// "GET <home path>" as the engine's top-level navigation sends it.
std::string home_get_request(const HomeAddress& home);

/// A POST in the page's envelope carrying `body`.
std::string home_post_request(const HomeAddress& home, const std::string& body);

/// Sends `request` on a new connection and gives everything received until the server closed
/// (or `timeout_ms` of silence); an error when the connection or the send fails.
Result<std::string> exchange_with(std::uint16_t port, const std::string& request, unsigned timeout_ms = 10000);

/// Ends the process `id` at once, as a crash would: SIGKILL through /bin/kill on POSIX,
/// TerminateProcess through `taskkill /F` on Windows. Waits for that to finish.
Status kill_process(std::uint32_t id);

}  // namespace malvora::test_support
