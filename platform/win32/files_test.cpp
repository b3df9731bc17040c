// Windows paths: the parent of a rooted path, either separator and the extended-length form;
// and replacing a file while another program (a virus scanner, an indexer) has just opened it
// without sharing delete access.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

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

// The target held open the way a scanner reads a file that has just been written.
win32::UniqueHandle open_without_delete_sharing(const std::string& path) {
    return win32::UniqueHandle(CreateFileW(win32::to_utf16(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(Win32Files, ReplaceWaitsForAReaderThatHoldsTheTargetForAMoment) {
    TempDir dir;
    const std::string target = dir.file("preferencias.json"), part = dir.file("preferencias.tmp");
    ASSERT_TRUE(write_file(target, "old"));
    ASSERT_TRUE(write_file(part, "new"));
    win32::UniqueHandle reader = open_without_delete_sharing(target);
    ASSERT_TRUE(reader);
    // The fixture shows the fault: while the reader holds it, the target cannot be replaced.
    ASSERT_FALSE(MoveFileExW(win32::to_utf16(part).c_str(), win32::to_utf16(target).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    std::thread release([&reader] {
        Sleep(250);
        reader.reset();
    });
    const Status replaced = replace_file(part, target);
    release.join();
    EXPECT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_file(target).value(), "new");
    EXPECT_FALSE(file_exists(part));
}

TEST(Win32Files, ReplaceGivesUpOnAReaderThatNeverLetsGo) {
    TempDir dir;
    const std::string target = dir.file("machine.json"), part = dir.file("machine.tmp");
    ASSERT_TRUE(write_file(target, "old"));
    ASSERT_TRUE(write_file(part, "new"));
    win32::UniqueHandle reader = open_without_delete_sharing(target);
    ASSERT_TRUE(reader);
    const Status replaced = replace_file(part, target);
    ASSERT_FALSE(replaced);
    // A sharing error, or access denied as Wine reports it.
    EXPECT_TRUE(replaced.error().os_code == ERROR_SHARING_VIOLATION || replaced.error().os_code == ERROR_ACCESS_DENIED)
        << replaced.error().message;
    reader.reset();
    EXPECT_EQ(read_file(target).value(), "old");
    EXPECT_EQ(read_file(part).value(), "new");
}

}  // namespace
}  // namespace malvora::platform
