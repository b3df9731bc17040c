// Where the system curl is: on Windows under SystemRoot, elsewhere the first executable curl in
// an absolute directory of PATH.
#include "platform/system_curl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"

namespace malvora {
namespace {

using test_support::ScopedEnvironment;
using test_support::TempDir;

#ifdef _WIN32
TEST(CurlPath, SystemRootJoinedWithSystem32CurlExe) {
    struct Case {
        std::optional<std::string> system_root;
        std::string path;
    };
    const Case cases[] = {
        {std::nullopt, "System32/curl.exe"},
        {"C:\\Windows", "C:\\Windows\\System32/curl.exe"},
        {"C:\\Windows\\", "C:\\Windows\\System32/curl.exe"},
        {"D:\\sys root", "D:\\sys root\\System32/curl.exe"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment set({{"SystemRoot", c.system_root}});
        auto path = platform::system_curl_path();
        ASSERT_TRUE(path) << c.system_root.value_or("(unset)");
        EXPECT_EQ(*path, c.path) << c.system_root.value_or("(unset)");
    }
}
#else
namespace fs = std::filesystem;

// Makes `path` a file with `bytes` and the permissions `mode`.
void make_file(const std::string& path, const std::string& bytes, fs::perms mode) {
    ASSERT_TRUE(platform::write_file(path, bytes));
    std::error_code error;
    fs::permissions(path, mode, error);
    ASSERT_FALSE(error) << path;
}

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
constexpr fs::perms kNotExecutable = fs::perms::owner_read | fs::perms::owner_write;
const std::string kScript = "#!/bin/sh\nexit 0\n";

// Moves this process into a folder for as long as it lives.
class InWorkingDirectory {
public:
    explicit InWorkingDirectory(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InWorkingDirectory() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

TEST(CurlPath, FirstExecutableCurlInAnAbsoluteDirectoryOfPath) {
    TempDir root;
    const std::string here = root.path();  // also the working directory
    for (const char* folder : {"first", "second", "plain", "folder", "rel"})
        ASSERT_TRUE(platform::create_directories(root.file(folder)));
    make_file(root.file("first/curl"), kScript, kExecutable);
    make_file(root.file("second/curl"), kScript, kExecutable);
    make_file(root.file("plain/curl"), kScript, kNotExecutable);
    ASSERT_TRUE(platform::create_directories(root.file("folder/curl")));  // a directory
    make_file(root.file("rel/curl"), kScript, kExecutable);  // reached only through a relative entry
    make_file(root.file("curl"), kScript, kExecutable);      // in the working directory
    InWorkingDirectory in_root(here);

    struct Case {
        std::optional<std::string> path;  // PATH; nothing: unset
        std::optional<std::string> curl;  // nothing: no curl found
    };
    const std::string first = root.file("first"), second = root.file("second");
    const Case cases[] = {
        {first + ":" + second, root.file("first/curl")},
        {second + ":" + first, root.file("second/curl")},
        {first + "/:" + second, root.file("first/curl")},
        {root.file("plain") + ":" + second, root.file("second/curl")},
        {root.file("folder") + ":" + second, root.file("second/curl")},
        {root.file("missing") + "::" + second, root.file("second/curl")},
        // An empty entry, a "." or a relative one would be the working directory's curl.
        {"", std::nullopt},
        {":", std::nullopt},
        {":" + root.file("plain"), std::nullopt},
        {".:rel", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string shown = c.path.value_or("(unset)");
        ScopedEnvironment set({{"PATH", c.path}});
        auto curl = platform::system_curl_path();
        if (c.curl) {
            ASSERT_TRUE(curl) << shown << ": " << curl.error().text();
            EXPECT_EQ(*curl, *c.curl) << shown;
        } else {
            ASSERT_FALSE(curl) << shown << ": " << *curl;
            EXPECT_EQ(curl.error().kind, ErrorKind::Os) << shown;
        }
    }
}

#endif

}  // namespace
}  // namespace malvora
