// Replacing a file on Windows while another program (a virus scanner, an indexer) has just
// opened it without sharing delete access.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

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
