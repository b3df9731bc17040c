// The fake engine's life is tied to its test: a test binary killed by its time limit must not
// leave an engine (and with it a launcher) running into the tests after it.
#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/process.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using test_support::TempDir;

platform::ProcessSpec fake_engine(const std::map<std::string, std::string>& set) {
    platform::ProcessSpec command;
    command.program = test_support::executable_in(test_support::build_bin_directory(), "fake_engine");
    command.environment = test_support::environment_with(set);
    return command;
}

TEST(FakeEngine, StaysNoLongerThanTheProcessThatStartedItsTest) {
    TempDir dir;
    // A test process that has come and gone (ended and collected).
    auto gone = platform::start_process(fake_engine({}));
    ASSERT_TRUE(gone);
    ASSERT_TRUE(gone->wait());
    const std::uint32_t gone_pid = gone->id();
    ASSERT_FALSE(platform::process_is_running(gone_pid));
    ASSERT_TRUE(platform::process_is_running(platform::current_process_id()));

    // Told to stay until a file that never comes, by a test whose process has gone.
    auto engine = platform::start_process(fake_engine(
        {{"MALVORA_FAKE_STAY", dir.file("never")}, {"MALVORA_FAKE_TEST_PROCESS", std::to_string(gone_pid)}}));
    ASSERT_TRUE(engine);
    EXPECT_TRUE(test_support::exit_code_within(*engine, 30000).has_value())
        << "the engine outlived its test's process";
}

}  // namespace
}  // namespace malvora
