// What only the Windows layer does: UTF-16, system messages, Windows path forms, the
// environment block, standard handles, handle inheritance, message boxes of another process.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/ui.h"
#include "platform/whole_file.h"
#include "platform/window_testing.h"
#include "tests/e2e.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;
using win32::to_utf16;
using win32::to_utf8;

// Several tests start this test binary again as their child, running only themselves; the
// variable below tells the copy which part to play and hands it a file to work with.
constexpr const char* kChildVariable = "MALVORA_WIN32_CHILD";

std::optional<std::string> child_role() { return get_environment_variable(kChildVariable); }

[[noreturn]] void end_child(int code) { ExitProcess(static_cast<UINT>(code)); }

// Starts the running test binary as a child that runs `test` alone with `role` in its
// environment; its standard output (the test framework's banner) goes to a file.
Result<Process> start_child(const TempDir& dir, const std::string& test, const std::string& role,
                            std::vector<std::string> extra_environment = {}) {
    ProcessSpec command;
    command.program = own_executable_path().value();
    command.args = {"--gtest_filter=" + test};
    std::vector<std::string> environment = environment_entries();
    environment.push_back(std::string(kChildVariable) + "=" + role);
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    command.environment = std::move(environment);
    command.stdout_path = dir.file("child-stdout.txt");
    return start_process(command);
}

// The child's exit code, waiting at most `limit_ms`; a child still running then is ended
// and gives nothing.
std::optional<std::uint32_t> finish(Process& child, unsigned limit_ms = 60000) {
    for (unsigned waited = 0; waited < limit_ms; waited += 20) {
        auto code = child.try_exit_code();
        if (!code) return std::nullopt;
        if (code->has_value()) return **code;
        sleep_ms(20);
    }
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, child.id())) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    return std::nullopt;
}

std::string current_test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

TEST(Win32Text, Utf8ToUtf16ReplacesEachIllFormedSubpart) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    const Case cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xC3\xA9\xE2\x82\xAC", L"\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},                      // outside the BMP: a surrogate pair
        {"a\x80z", L"a\xFFFDz"},                                     // stray continuation byte
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                               // overlong '/'
        {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},                     // overlong, three bytes
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},                     // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},           // past U+10FFFF
        {"\xE2\x82z", L"\xFFFDz"},                                   // truncated, then ASCII
        {"\xF0\x9F\x98", L"\xFFFD"},                                 // truncated at the end
        {"\xFF\xFE", L"\xFFFD\xFFFD"},                               // never valid
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(Win32Text, Utf16ToUtf8ReplacesUnpairedSurrogates) {
    struct Case {
        std::wstring utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {L"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {L"x\xD800y", "x\xEF\xBF\xBDy"},                            // high surrogate alone
        {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // pair in the wrong order
        {L"\xD83D", "\xEF\xBF\xBD"},                                 // cut off at the end
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf8(c.utf16), c.utf8);
}

TEST(Win32Error, CarriesTheSystemMessageWithoutItsLineEnd) {
    const Error error = win32::os_error(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(error.kind, ErrorKind::Os);
    EXPECT_EQ(error.os_code, 2);
    ASSERT_FALSE(error.message.empty());
    EXPECT_EQ(error.message.find_last_of("\r\n"), std::string::npos) << error.message;
    EXPECT_NE(error.message.back(), ' ');
    EXPECT_EQ(error.text(), error.message + " (os error 2)");
    // A code without a message still names itself.
    EXPECT_EQ(win32::os_error(0xDEAD).text().substr(win32::os_error(0xDEAD).message.size()), " (os error 57005)");
}

TEST(Win32Files, ParentPathKeepsTheRootSeparator) {
    struct Case {
        const char* path;
        const char* parent;
    };
    const Case cases[] = {
        {R"(C:\dir\file)", R"(C:\dir)"}, {"C:/dir/file", "C:/dir"}, {R"(C:\file)", R"(C:\)"},
        {R"(\file)", R"(\)"},            {"file", ""},              {R"(\\server\share\f)", R"(\\server\share)"},
    };
    for (const auto& c : cases) EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(join_path(R"(C:\)", "x"), R"(C:\x)");
    EXPECT_EQ(join_path("C:/dir/", "x"), "C:/dir/x");
    EXPECT_EQ(join_path(R"(C:\dir)", "x"), R"(C:\dir\x)");
}

TEST(Win32Files, CreateDirectoriesTakesEitherSeparatorAndRootedForms) {
    TempDir dir;
    // Forward slashes, doubled and trailing separators.
    ASSERT_TRUE(create_directories(dir.path() + "/one two\\three//four\\"));
    EXPECT_TRUE(file_exists(dir.file(R"(one two\three\four)")));
    // The extended-length form names the same directories.
    const std::string verbatim = R"(\\?\)" + dir.file(R"(long\form)");
    ASSERT_TRUE(create_directories(verbatim));
    EXPECT_TRUE(file_exists(dir.file(R"(long\form)")));
    // Roots and folders that exist already are accepted untouched.
    const std::string system_root = get_environment_variable("SystemRoot").value_or(R"(C:\windows)");
    EXPECT_TRUE(create_directories(system_root.substr(0, 3)));
    EXPECT_TRUE(create_directories(system_root.substr(0, 2)));
    EXPECT_TRUE(create_directories(join_path(system_root, "System32")));
    // A path the system cannot name is refused, not cut short at the NUL.
    Status nul = create_directories(dir.path() + std::string("\\a\0b", 4));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().os_code, ERROR_INVALID_NAME);
    EXPECT_FALSE(file_exists(dir.file("a")));
}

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

TEST(Win32Sockets, ChildProcessesDoNotInheritSockets) {
    if (auto role = child_role()) {
        for (int i = 0; i < 400 && !file_exists(*role); ++i) sleep_ms(25);
        end_child(0);
    }
    TempDir dir;
    auto listener = Listener::bind_loopback(0, 4);
    ASSERT_TRUE(listener) << listener.error().text();
    auto port = listener->local_port();
    ASSERT_TRUE(port);
    auto client = connect_loopback(*port);
    ASSERT_TRUE(client);
    auto accepted = listener->accept();
    ASSERT_TRUE(accepted);
    // A child that inherits handles (its output goes to a file) while all three sockets are open.
    const std::string stop = dir.file("stop");
    auto child = start_child(dir, current_test_name(), stop);
    ASSERT_TRUE(child) << child.error().text();
    listener->close();
    // Had the child inherited the listener, the port would stay taken while the child lives.
    auto again = Listener::bind_loopback(*port, 4);
    EXPECT_TRUE(again) << again.error().text();
    // Nor does the accepted socket survive in the child: closing it ends the client's stream.
    accepted->close();
    ASSERT_TRUE(client->set_timeouts(5000, 5000));
    char byte = 0;
    auto end = client->receive(&byte, 1);
    EXPECT_TRUE(end && *end == 0) << (end ? "data" : end.error().text());
    ASSERT_TRUE(write_file(stop, ""));
    EXPECT_EQ(finish(*child), std::optional<std::uint32_t>(0));
}

TEST(Win32UiGui, FindsReadsAndClosesAnotherProcessMessageBox) {
    const std::string caption = "Malvora";
    const std::string text = "No se pudo iniciar Malvora.\nArchivo \xC3\xB1o encontrado.\nVolv\xC3\xA9 a instalar.";
    if (child_role()) {
        show_error_box(caption, text);
        end_child(7);
    }
    TempDir dir;
    auto child = start_child(dir, current_test_name(), "box");
    ASSERT_TRUE(child) << child.error().text();
    // A failed search ends the child instead of leaving its box open.
    struct EndChild {
        Process& child;
        ~EndChild() { finish(child, 0); }
    } end_child_on_failure{*child};
    std::optional<MessageBoxText> box;
    for (int i = 0; i < 600 && !box; ++i) {  // at most 30 s: the first window of a prefix is slow
        box = find_message_box(child->id());
        if (!box) sleep_ms(50);
    }
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, caption);
    EXPECT_EQ(box->text, text);
    EXPECT_FALSE(find_message_box(GetCurrentProcessId()));
    ASSERT_TRUE(close_message_box(child->id()));
    EXPECT_EQ(finish(*child), std::optional<std::uint32_t>(7));
    EXPECT_FALSE(close_message_box(child->id()));
}

}  // namespace
}  // namespace malvora::platform
