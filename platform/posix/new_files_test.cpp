// A private file on POSIX: the user's alone whatever the umask lets through, and made only
// where no file of that name stands.
#include "platform/new_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

TEST(PosixNewFiles, APrivateFileIsTheUsersAloneAndNeverReplacesAnother) {
    TempDir dir;
    const std::string path = dir.file("firma-clave.pem");
    const mode_t previous = ::umask(0);  // a umask that takes nothing away
    const Status created = create_private_file(path, "secret");
    ::umask(previous);
    ASSERT_TRUE(created) << created.error().text();
    struct stat made{};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(path).value(), "secret");

    const Status again = create_private_file(path, "another");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::Os);
    EXPECT_EQ(read_file(path).value(), "secret");
}

}  // namespace
}  // namespace malvora::platform
