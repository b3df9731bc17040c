#pragma once

// nginx as a peer on loopback, for the benchmarks (measured beside our server) and the tests
// (a real HTTPS server for the real curl): Debian's package with one worker, everything under
// one working folder, started and stopped by the program itself.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace malvora::test_support {

inline constexpr const char* kNginx = "/usr/sbin/nginx";

/// The configuration for serving `dir`/www on 127.0.0.1:`port`: one worker, no access log,
/// no keep-alive, sendfile, every file as "text/html; charset=utf-8", and under /inicio/ the
/// home server's own header lines, so both servers send the same headers.
std::string nginx_config(const std::string& dir, std::uint16_t port);

/// A loopback port that was free a moment ago (the probe is closed again, for the caller to bind).
Result<std::uint16_t> free_loopback_port();

/// nginx with `dir`/nginx.conf and its prefix, error log and standard error in `dir`, and the
/// extra `args` ({"-g", "daemon off;"} to serve, {"-s", "quit"} to stop the one serving).
Result<platform::Process> run_nginx(const std::string& dir, const std::vector<std::string>& args);

/// Asks the nginx serving `dir` to quit and waits for the asking to finish; `serving`, when
/// given, is then waited for too. Failures are ignored: this also runs on a benchmark's way out.
void quit_nginx(const std::string& dir, platform::Process* serving = nullptr);

}  // namespace malvora::test_support
