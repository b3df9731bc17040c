#pragma once

// Several Windows tests start the running test binary again as their child, running only
// themselves; the variable below tells the copy which part to play and hands it a file to
// work with.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "tests/e2e.h"

namespace malvora::test_support {

inline constexpr const char* kChildVariable = "MALVORA_WIN32_CHILD";

/// The part this copy plays; nothing in the test that starts it.
inline std::optional<std::string> child_role() { return platform::get_environment_variable(kChildVariable); }

/// Ends the child at once with `code`, before the framework goes on to report.
[[noreturn]] inline void end_child(int code) { std::_Exit(code); }

/// Starts the running test binary as a child that runs `test` alone with `role` in its
/// environment; its standard output (the test framework's banner) goes to a file.
inline Result<platform::Process> start_child(const TempDir& dir, const std::string& test, const std::string& role,
                                             std::vector<std::string> extra_environment = {}) {
    platform::ProcessSpec command;
    command.program = platform::own_executable_path().value();
    command.args = {"--gtest_filter=" + test};
    std::vector<std::string> environment = platform::environment_entries();
    environment.push_back(std::string(kChildVariable) + "=" + role);
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    command.environment = std::move(environment);
    command.stdout_path = dir.file("child-stdout.txt");
    return platform::start_process(command);
}

/// The child's exit code, waiting at most `limit_ms`; a child still running then is ended
/// and gives nothing.
inline std::optional<std::uint32_t> finish(platform::Process& child, unsigned limit_ms = 60000) {
    for (unsigned waited = 0; waited < limit_ms; waited += 20) {
        auto code = child.try_exit_code();
        if (!code) return std::nullopt;
        if (code->has_value()) return **code;
        platform::sleep_ms(20);
    }
    (void)child.terminate();
    return std::nullopt;
}

inline std::string current_test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace malvora::test_support
