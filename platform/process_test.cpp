#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/files.h"
#include "platform/whole_file.h"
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
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has one to
    // return. The explicit check below stops before a process that never started is used.
    EXPECT_TRUE(process) << process.error().text();
    if (!process) return Json();
    auto code = process->wait();
    EXPECT_TRUE(code);
    auto record = test_support::wait_for_json_file(dir.file("record.json"), 5000);
    return record ? (*record)["args"] : Json();
}

TEST(Process, ArgumentsArriveIntact) {
    // Each entry strains the quoting of a Windows command line: an empty argument, blanks only,
    // quotes, and backslashes before a closing quote. There the two trailing backslashes must be
    // written as four, or they would escape the quote.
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
        // Base 0 lets stoul accept the 0x prefix; 0xc0000005 is then expected as 5.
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
    // Both ENOENT and the Windows code for a file not found are 2, so one expectation serves both
    // platforms.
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
    // The child stays until the stop file exists, so this query reliably meets a running process.
    // The file must come after the query, and before wait(), which would otherwise block.
    auto running = process->try_exit_code();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    ASSERT_TRUE(write_file(dir.file("stop"), ""));
    auto code = process->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
}

// Returns the specification unstarted, so that a test can still change fields such as the program
// or the pipes.
ProcessSpec fake_engine(const std::map<std::string, std::string>& set) {
    ProcessSpec command;
    command.program = test_support::executable_in(test_support::build_bin_directory(), "fake_engine");
    command.environment = test_support::environment_with(set);
    return command;
}

// Two children are alive while the moved-from object is used. On POSIX a process id of 0 means any
// child of the group to waitpid and the whole group to kill, so an emptied Process must fail
// before it makes such a call.
TEST(Process, MovedFromProcessFailsAndLeavesOtherChildrenAlone) {
    TempDir dir;
    auto staying = start_process(fake_engine({{"MALVORA_FAKE_STAY", dir.file("stop")}}));
    ASSERT_TRUE(staying);
    Process moved = std::move(*staying);
    auto other = start_process(fake_engine({{"MALVORA_FAKE_EXIT", "5"}}));
    ASSERT_TRUE(other);

    // Nothing here may wait for, collect or end some other child of this program.
    EXPECT_FALSE(staying->wait());
    EXPECT_FALSE(staying->try_exit_code());
    EXPECT_FALSE(staying->terminate());
    // The code 5 can still be collected only if none of the calls above took this child's exit
    // status.
    auto other_code = other->wait();
    ASSERT_TRUE(other_code) << other_code.error().text();
    EXPECT_EQ(*other_code, 5u);

    ASSERT_TRUE(write_file(dir.file("stop"), ""));
    auto code = moved.wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
}

TEST(Process, TerminateEndsARunningChild) {
    TempDir dir;
    // The file is never written, so only terminate() can end this child.
    auto process = start_process(fake_engine({{"MALVORA_FAKE_STAY", dir.file("never")}}));
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->terminate());
    auto code = process->wait();
    ASSERT_TRUE(code);
    // Nonzero on both platforms: 1 on Windows, and 128 + 9 = 137 for SIGKILL on POSIX.
    EXPECT_NE(*code, 0u);
    EXPECT_TRUE(process->terminate());  // already ended and collected: nothing to do
}

// The fake curl writes its "stderr" text first, then the body on standard output.
TEST(Process, StandardOutputAndErrorToOneFileKeepBoth) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("script.json"),
                           R"({"*":{"stderr":"error text first;","body":"then the output"}})"));
    ProcessSpec command;
    command.program = test_support::executable_in(test_support::build_bin_directory(), "curl");
    command.args = {"https://example.test/"};
    command.environment = test_support::environment_with({{"MALVORA_FAKE_CURL_SCRIPT", dir.file("script.json")}});
    // The same path twice must lead to one open file with one position. With two separate
    // positions, the 15 bytes of the body would overwrite the start of the 17-byte error text and
    // leave "then the outputt;".
    command.stdout_path = dir.file("both.txt");
    command.stderr_path = dir.file("both.txt");
    auto process = start_process(command);
    ASSERT_TRUE(process) << process.error().text();
    ASSERT_TRUE(process->wait());
    auto text = read_file(dir.file("both.txt"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "error text first;then the output");
}

TEST(Process, PipedChildGetsItsInputAndItsOutputIsBounded) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("script.json"), R"({"*":{"body":"0123456789"}})"));
    struct Case {
        std::size_t limit;
        bool whole;
    };
    // The body is ten bytes long: a limit of 10 is just enough, while with 9 the tenth byte is
    // already limit + 1 and makes the read fail.
    for (const Case c : {Case{10, true}, Case{9, false}}) {
        SCOPED_TRACE(c.limit);
        ProcessSpec command;
        command.program = test_support::executable_in(test_support::build_bin_directory(), "curl");
        command.args = {"--data-binary", "@-", "https://example.test/"};
        command.environment = test_support::environment_with({{"MALVORA_FAKE_CURL_SCRIPT", dir.file("script.json")},
                                                              {"MALVORA_FAKE_CURL_LOG", dir.file("log.jsonl")}});
        command.pipes = true;
        command.no_window = true;
        (void)remove_file(dir.file("log.jsonl"));
        auto process = start_process(command);
        ASSERT_TRUE(process) << process.error().text();
        ASSERT_TRUE(process->write_input("input bytes"));
        // The child reads its input to the end, which comes only when this end of the pipe is
        // closed. The second call checks that closing again is harmless.
        process->close_input();
        process->close_input();
        auto output = process->read_output(c.limit);
        ASSERT_EQ(output.ok(), c.whole);
        if (output) {
            EXPECT_EQ(*output, "0123456789");
        } else {
            EXPECT_EQ(output.error().kind, ErrorKind::InvalidData);
        }
        // Expected in both rounds: running over the limit fails the read but does not end the
        // child, which still has to be collected.
        auto code = process->wait();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0u);
        // The previous round's log was removed before the start, so this one comes from the
        // current child.
        auto log = test_support::wait_for_json_file(dir.file("log.jsonl"), 5000);
        ASSERT_TRUE(log);
        EXPECT_EQ((*log)["stdin"], "input bytes");
    }
}

// curl's default path on Windows is relative, and the download runs in another directory.
TEST(Process, RelativeProgramIsFoundFromTheCallersDirectoryNotTheChilds) {
    TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    const std::string bin = test_support::build_bin_directory();
    // Going through u8string makes the path read as UTF-8 on Windows too, where a plain narrow
    // string would be taken in the local code page.
    std::filesystem::current_path(std::filesystem::path(std::u8string(bin.begin(), bin.end())));
    ProcessSpec command = fake_engine({{"MALVORA_FAKE_RECORD", dir.file("record.json")}});
    // An empty directory leaves a relative name, which can be found from the current directory but
    // not from the child's working directory set next.
    command.program = test_support::executable_in("", "fake_engine");
    command.working_directory = dir.path();
    auto process = start_process(command);
    // Restored before the first ASSERT, because a failing one leaves the function and later tests
    // would run in the wrong directory.
    std::filesystem::current_path(before);
    ASSERT_TRUE(process) << process.error().text();
    ASSERT_TRUE(process->wait());
    auto record = test_support::wait_for_json_file(dir.file("record.json"), 5000);
    ASSERT_TRUE(record);
    // Shows that the child did run in its own directory, though its program was looked up from the
    // caller's.
    EXPECT_EQ((*record)["cwd"], dir.path());
}

TEST(Process, PipesAndOutputFilesDoNotMix) {
    ProcessSpec command = fake_engine({});
    command.pipes = true;
    command.stdout_path = "out.txt";
    // Pipes and an output file both claim the child's standard output, so the start is refused
    // instead of one silently winning.
    EXPECT_FALSE(start_process(command));
}

}  // namespace
}  // namespace malvora::platform
