#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/e2e.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

// Starts the fake engine with `args` and returns the arguments it says it received.
Json arguments_received(const std::vector<std::string>& args) {
    TempDir dir;
    ProcessSpec command;
    command.program = test_support::executable_in(test_support::build_bin_directory(), "fake_engine");
    command.args = args;
    command.working_directory = dir.path();
    command.environment = test_support::environment_with({{"MALVORA_FAKE_RECORD", dir.file("record.json")}});
    auto process = start_process(command);
    EXPECT_TRUE(process) << process.error().text();
    if (!process) return Json();
    auto code = process->wait();
    EXPECT_TRUE(code);
    auto record = test_support::wait_for_json_file(dir.file("record.json"), 5000);
    return record ? (*record)["args"] : Json();
}

TEST(Process, ArgumentsArriveIntact) {
    const std::vector<std::string> args = {
        "plain", "", "with space", "trailing\\", "space and trailing\\\\", "quote\"inside",
        "\\\"", "tab\tin", "ünïcødé", "  ",
    };
    EXPECT_EQ(arguments_received(args), Json(args));
}

TEST(Process, ReportsExitCodes) {
    for (const std::string code : {"0", "3", "0xc0000005"}) {
        ProcessSpec command;
        command.program = test_support::executable_in(test_support::build_bin_directory(), "fake_engine");
        command.environment = test_support::environment_with({{"MALVORA_FAKE_EXIT", code}});
        auto process = start_process(command);
        ASSERT_TRUE(process) << process.error().text();
        auto exit_code = process->wait();
        ASSERT_TRUE(exit_code);
#ifdef _WIN32
        EXPECT_EQ(*exit_code, std::stoul(code, nullptr, 0));
#else
        EXPECT_EQ(*exit_code, std::stoul(code, nullptr, 0) & 0xff);  // POSIX keeps the low byte
#endif
    }
}

TEST(Process, MissingProgramIsFileNotFound) {
    TempDir dir;
    ProcessSpec command;
    command.program = test_support::executable_in(dir.path(), "absent");
    auto process = start_process(command);
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().kind, ErrorKind::Os);
    EXPECT_EQ(process.error().os_code, 2);
    EXPECT_NE(process.error().text().find(" (os error 2)"), std::string::npos);
}

TEST(Process, NonBlockingQueryThenWait) {
    TempDir dir;
    ProcessSpec command;
    command.program = test_support::executable_in(test_support::build_bin_directory(), "fake_engine");
    command.environment = test_support::environment_with({{"MALVORA_FAKE_STAY", dir.file("stop")}});
    auto process = start_process(command);
    ASSERT_TRUE(process);
    auto running = process->try_exit_code();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    ASSERT_TRUE(write_file(dir.file("stop"), ""));
    auto code = process->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
}

}  // namespace
}  // namespace malvora::platform
