// Starting a process on Windows: the environment block, standard handles shared by both
// streams, handle inheritance, and a parent without standard handles.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/own_child.h"

namespace malvora::platform {
namespace {

using test_support::child_role;
using test_support::current_test_name;
using test_support::end_child;
using test_support::finish;
using test_support::kChildVariable;
using test_support::start_child;
using test_support::TempDir;

TEST(Win32Process, ChildGetsTheEnvironmentSortedAndIntact) {
    if (auto role = child_role()) {
        std::string listing;
        for (const auto& entry : environment_entries()) listing += entry + "\n";
        end_child(write_file(*role, listing) ? 0 : 1);
    }
    TempDir dir;
    const std::string listing_path = dir.file("environment.txt");
    // Given out of order; the system wants the block sorted by name regardless of case. An
    // empty entry must not end the block early.
    auto child = start_child(dir, current_test_name(), listing_path,
                             {"MALVORA_ZZ=last", "", "malvora_mm=\xC3\xB1" "and\xC3\xBA=x", "MALVORA_AA=first"});
    ASSERT_TRUE(child) << child.error().text();
    ASSERT_EQ(finish(*child), std::optional<std::uint32_t>(0));
    auto listing = read_file(listing_path);
    ASSERT_TRUE(listing) << listing.error().text();
    const std::size_t aa = listing->find("\nMALVORA_AA=first\n");
    const std::size_t mm = listing->find("\nmalvora_mm=\xC3\xB1" "and\xC3\xBA=x\n");
    const std::size_t zz = listing->find("\nMALVORA_ZZ=last\n");
    ASSERT_NE(aa, std::string::npos) << *listing;
    ASSERT_NE(mm, std::string::npos) << *listing;
    ASSERT_NE(zz, std::string::npos) << *listing;
    EXPECT_LT(aa, mm);
    EXPECT_LT(mm, zz);
}

TEST(Win32Process, BothStreamsToOneFileKeepBothOutputs) {
    if (child_role()) {
        std::fflush(stdout);  // the framework's banner first
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "to stdout\n", 10, &written, nullptr);
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), "to stderr\n", 10, &written, nullptr);
        end_child(0);
    }
    TempDir dir;
    ProcessSpec command;
    command.program = own_executable_path().value();
    command.args = {"--gtest_filter=" + current_test_name()};
    command.environment = environment_entries();
    command.environment->push_back(std::string(kChildVariable) + "=1");
    command.stdout_path = command.stderr_path = dir.file("both.txt");
    auto child = start_process(command);
    ASSERT_TRUE(child) << child.error().text();
    ASSERT_EQ(finish(*child), std::optional<std::uint32_t>(0));
    auto both = read_file(dir.file("both.txt"));
    ASSERT_TRUE(both);
    // Two handles of their own would each write from the start of the file, over each other.
    EXPECT_NE(both->find("to stdout\nto stderr\n"), std::string::npos) << *both;
}

// An inheritable handle made elsewhere in the program stays out of a child: the start names
// exactly the child's standard handles. Checked for a plain start and a start with pipes.
TEST(Win32Process, ChildInheritsOnlyItsStandardHandles) {
    if (auto role = child_role()) {
        for (int i = 0; i < 400 && !file_exists(*role); ++i) sleep_ms(25);
        end_child(0);
    }
    for (const bool pipes : {false, true}) {
        SCOPED_TRACE(pipes ? "pipes" : "inherited standard handles");
        TempDir dir;
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr, write_end = nullptr;
        ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
        win32::UniqueHandle reader(read_end), writer(write_end);

        const std::string stop = dir.file("stop");
        ProcessSpec command;
        command.program = own_executable_path().value();
        command.args = {"--gtest_filter=" + current_test_name()};
        command.environment = environment_entries();
        command.environment->push_back(std::string(kChildVariable) + "=" + stop);
        command.pipes = pipes;
        auto child = start_process(command);
        ASSERT_TRUE(child) << child.error().text();
        writer.reset();
        // With every write end closed the pipe is broken; a copy in the child would keep it open.
        DWORD available = 0;
        EXPECT_FALSE(PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
        ASSERT_TRUE(write_file(stop, ""));
        EXPECT_EQ(finish(*child), std::optional<std::uint32_t>(0));
    }
}

// A GUI program started without standard handles has none to pass on; its children still start.
TEST(Win32Process, ProgramWithoutStandardHandlesStartsChildren) {
    if (child_role()) {
        SetStdHandle(STD_INPUT_HANDLE, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, nullptr);
        ProcessSpec grandchild;
        grandchild.program = test_support::executable_in(test_support::build_bin_directory(), "fake_engine");
        grandchild.environment = test_support::environment_with({{"MALVORA_FAKE_EXIT", "4"}});
        auto started = start_process(grandchild);
        if (!started) end_child(1);
        auto code = started->wait();
        end_child(code && *code == 4 ? 0 : 2);
    }
    TempDir dir;
    auto child = start_child(dir, current_test_name(), "1");
    ASSERT_TRUE(child) << child.error().text();
    EXPECT_EQ(finish(*child), std::optional<std::uint32_t>(0));
}

}  // namespace
}  // namespace malvora::platform
