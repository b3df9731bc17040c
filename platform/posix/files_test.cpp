// Writers of new files when the system stops a write half-way: a child process whose files
// may not grow past 1 KiB (RLIMIT_FSIZE, as a quota or a full disk would stop it) writes 4 KiB.
#include "platform/files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

// Forks a child that runs `body` under a file size limit of 1 KiB and exits with its result;
// gives the child's exit code, or nothing when it did not end by itself within ten seconds.
template <typename Body>
std::optional<int> in_limited_child(Body body) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        ::_exit(body());
    }
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    (void)::waitpid(child, &status, 0);
    return std::nullopt;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(PosixFiles, ANewFileThatCannotBeWrittenWholeIsRemoved) {
    TempDir dir;
    const std::string part = dir.file("account-ana.part");
    const std::string bytes(4096, 'x');
    const auto outcome = in_limited_child([&] {
        // The limit bites: a small file is written, a large one is not.
        if (!write_file(dir.file("small"), std::string(512, 's'))) return 5;
        if (!remove_file(dir.file("small"))) return 6;
        return write_new_file_durably(part, bytes) ? 0 : 1;
    });
    ASSERT_TRUE(outcome) << "the child did not end";
    EXPECT_EQ(*outcome, 1) << "0: the write succeeded; 5, 6: a small file could not be written or removed";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << "a file was left behind";
}

}  // namespace
}  // namespace malvora::platform
