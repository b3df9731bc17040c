// The single-instance name on POSIX: a lock file in the profile directory, and one in the
// runtime directory when there is a usable one.
#include "platform/instance.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/e2e.h"
#include "tests/instance_claim.h"
#include "tests/fake_curl.h"
#include "tests/user_namespace.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

// A name of its own per claim: every claim is held until the test process ends.
std::string fresh_name() {
    static int round = 0;
    return "Local\\MalvoraPosixLockTest" + std::to_string(round++);
}

std::string file_of(const std::string& name) { return name.substr(name.find('\\') + 1); }

std::string claim(const std::string& name, const std::string& profile) {
    return test_support::claim_text(claim_instance_name(name, profile));
}

unsigned mode_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

TEST(PosixInstance, LockSitsInTheRuntimeDirectoryOrElseTheProfile) {
    TempDir dir;
    const std::string runtime = dir.file("runtime"), profile = dir.file("profile");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(profile));
    struct Case {
        const char* what;
        std::optional<std::string> runtime_variable;
        std::string lock_directory;
    };
    const Case cases[] = {
        {"runtime directory set", runtime, runtime},
        {"unset", std::nullopt, profile},
        {"empty", std::string(), profile},
        {"relative", std::string("relative/dir"), profile},
        {"named but missing", dir.file("gone"), profile},
    };
    for (const auto& c : cases) {
        const std::string name = fresh_name();
        const std::string file = file_of(name);
        test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.runtime_variable}});
        EXPECT_EQ(claim(name, profile), "only") << c.what;
        EXPECT_TRUE(file_exists(join_path(c.lock_directory, file))) << c.what;
        // Another claim of the same name, as a second launcher would make it.
        EXPECT_EQ(claim(name, profile), "another runs") << c.what;
    }
}

// Two launchers on one profile must meet even when they see different runtime directories
// (or one of them none): each always locks the profile's own file as well.
TEST(PosixInstance, ASecondClaimOnTheProfileFindsItTakenWhateverItsRuntimeDirectory) {
    TempDir dir;
    const std::string first_runtime = dir.file("runtime-1"), second_runtime = dir.file("runtime-2");
    ASSERT_TRUE(create_directories(first_runtime));
    ASSERT_TRUE(create_directories(second_runtime));
    struct Case {
        const char* what;
        std::optional<std::string> first, second;
    };
    const Case cases[] = {
        {"different runtime directories", first_runtime, second_runtime},
        {"the second without one", first_runtime, std::nullopt},
        {"the first without one", std::nullopt, second_runtime},
        {"the second's is relative", first_runtime, std::string("relative/dir")},
        {"the second's is missing", first_runtime, dir.file("gone")},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string name = fresh_name();
        const std::string profile = dir.file("profile-" + std::to_string(round++));
        ASSERT_TRUE(create_directories(profile));
        {
            test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.first}});
            EXPECT_EQ(claim(name, profile), "only") << c.what;
        }
        test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.second}});
        EXPECT_EQ(claim(name, profile), "another runs") << c.what;
    }
}

// The runtime directory's lock stays: one launcher per session, also on another profile.
TEST(PosixInstance, ASecondClaimInTheSessionFindsItTakenOnAnotherProfile) {
    TempDir dir;
    const std::string runtime = dir.file("runtime");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(dir.file("profile-1")));
    ASSERT_TRUE(create_directories(dir.file("profile-2")));
    const std::string name = fresh_name();
    test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(claim(name, dir.file("profile-1")), "only");
    EXPECT_EQ(claim(name, dir.file("profile-2")), "another runs");
}

TEST(PosixInstance, LockFilesAreTheUsersAlone) {
    TempDir dir;
    const std::string runtime = dir.file("runtime"), profile = dir.file("profile");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(profile));
    const std::string name = fresh_name();
    // One left readable by everyone, as an older launcher may have made it.
    ASSERT_TRUE(write_file(join_path(runtime, file_of(name)), ""));
    ASSERT_EQ(::chmod(join_path(runtime, file_of(name)).c_str(), 0666), 0);
    const mode_t old_mask = ::umask(0);
    test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime}});
    const std::string claimed = claim(name, profile);
    ::umask(old_mask);
    EXPECT_EQ(claimed, "only");
    EXPECT_EQ(mode_of(join_path(profile, file_of(name))), 0600u);
    EXPECT_EQ(mode_of(join_path(runtime, file_of(name))), 0600u);
}

// In a runtime directory another user can write to, that user's file in the lock's place,
// held by them, must not silence the launcher: it is never locked (in a folder of ours a
// file of ours takes its place), and the profile's lock keeps a second launcher out.
TEST(PosixInstance, ALockFileAnotherUserOwnsIsNeverUsed) {
    if (!test_support::may_give_files_to_other_users()) return;
    TempDir dir;
    const std::string runtime = dir.file("runtime"), profile = dir.file("profile");
    ASSERT_TRUE(create_directories(runtime));
    ASSERT_TRUE(create_directories(profile));
    const std::string name = fresh_name();
    const std::string planted = join_path(runtime, file_of(name));
    const int fd = ::open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    // The other user's launcher holds it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(claim(name, profile), "only");
    EXPECT_TRUE(file_exists(join_path(profile, file_of(name))));
    // The profile's lock alone keeps a second launcher on this profile out.
    EXPECT_EQ(claim(name, profile), "another runs");
    ::close(fd);
}

// A runtime directory that is the profile itself, however spelled, is one lock: locking it a
// second time would find it held by this very claim and end every start silently.
TEST(PosixInstance, ARuntimeDirectoryThatIsTheProfileIsOneLock) {
    TempDir dir;
    const std::string profile = dir.file("profile");
    ASSERT_TRUE(create_directories(profile));
    ASSERT_EQ(::symlink(profile.c_str(), dir.file("link").c_str()), 0);
    const std::pair<const char*, std::string> cases[] = {
        {"the same text", profile},
        {"a trailing slash", profile + "/"},
        {"through a link", dir.file("link")},
        {"a dot on the way", profile + "/."},
    };
    for (const auto& [what, runtime] : cases) {
        const std::string name = fresh_name();
        test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", runtime}});
        EXPECT_EQ(claim(name, profile), "only") << what;
        EXPECT_EQ(claim(name, profile), "another runs") << what;
    }
}

uid_t owner_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// Runs `body` in a child process as user `uid` and gives what it wrote to the pipe it is
// handed; nothing when the child could not become that user or did not end within 30 s.
std::optional<std::string> as_user(uid_t uid, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        const std::string text = body();
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    if (child < 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    int status = 0;
    for (int pause = 0; pause < 3000; ++pause) {
        if (::waitpid(child, &status, WNOHANG) == child) break;
        if (pause == 2999) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(out[0]);
            return std::nullopt;
        }
        ::usleep(10000);
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// A `sudo -E` run leaves root's lock file in the user's profile. The user cannot lock it, and
// ignoring it let every start run; the folder is the user's, so a fresh file of theirs takes
// its place. Where the folder is not theirs the claim fails: it never runs without the lock.
TEST(PosixInstance, ALockFileTheUserCannotLockIsReplacedInTheirOwnFolderOnly) {
    if (!test_support::may_give_files_to_other_users()) return;
    const uid_t user = 65534;
    struct Case {
        const char* what;
        bool folder_is_the_users;
        const char* planted;  // "file": root's 0600 file; "link": a link to root's file; "folder"
        const char* first;    // the user's first claim (an error's text begins so)
        const char* second;
    };
    const Case cases[] = {
        {"root's file in the user's folder", true, "file", "only", "another runs"},
        {"a link in the user's folder", true, "link", "only", "another runs"},
        {"root's file in a folder open to all", false, "file", "error: ", "error: "},
        {"a folder in the lock's place", true, "folder", "error: ", "error: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string profile = dir.file("profile"), elsewhere = dir.file("elsewhere");
        ASSERT_TRUE(create_directories(profile));
        ASSERT_TRUE(write_file(elsewhere, "root's"));
        if (c.folder_is_the_users)
            ASSERT_EQ(::chown(profile.c_str(), user, user), 0);
        else
            ASSERT_EQ(::chmod(profile.c_str(), 0777), 0);
        const std::string name = fresh_name();
        const std::string lock = join_path(profile, file_of(name));
        if (std::string(c.planted) == "file") {
            ASSERT_TRUE(write_file(lock, ""));
            ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
        } else if (std::string(c.planted) == "link") {
            ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
        } else {
            ASSERT_TRUE(create_directories(lock));
        }
        auto claims = as_user(user, [&] {
            test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}});
            const std::string first = claim(name, profile);
            return first + "\n" + claim(name, profile);
        });
        ASSERT_TRUE(claims) << c.what << ": the child did not report";
        const std::string first = claims->substr(0, claims->find('\n'));
        const std::string second = claims->substr(claims->find('\n') + 1);
        EXPECT_EQ(first.rfind(c.first, 0), 0u) << c.what << ": " << first;
        EXPECT_EQ(second.rfind(c.second, 0), 0u) << c.what << ": " << second;
        if (std::string(c.first) == "only") {
            EXPECT_EQ(owner_of(lock), user) << c.what;
            EXPECT_EQ(mode_of(lock), 0600u) << c.what;
        } else {
            EXPECT_NE(first.find(lock), std::string::npos) << c.what << ": the error does not name the file: " << first;
            if (std::string(c.planted) == "file") {
                EXPECT_EQ(owner_of(lock), 0u) << c.what;
            }
        }
        auto kept = read_file(elsewhere);
        EXPECT_TRUE(kept && *kept == "root's") << c.what << ": the link was followed";
    }
}

// Launchers that start together on such a profile each find the file they cannot lock; each
// putting a fresh one in place would leave each holding a different file. One holds it.
TEST(PosixInstance, LaunchersReplacingOneLockFileTogetherLeaveOneHolder) {
    if (!test_support::may_give_files_to_other_users()) return;
    constexpr int kLaunchers = 6, kRounds = 40;
    TempDir dir;
    const std::string lock = dir.file("MalvoraBrowser03");
    for (int round = 0; round < kRounds; ++round) {
        (void)remove_file(lock);
        ASSERT_TRUE(write_file(lock, ""));
        ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
        int go[2], done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::vector<std::pair<pid_t, int>> children;
        for (int i = 0; i < kLaunchers; ++i) {
            int out[2];
            ASSERT_EQ(::pipe(out), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                ::close(done[1]);
                ::close(out[0]);
                char byte;
                (void)!::read(go[0], &byte, 1);  // every child starts when the pipe closes
                auto taken = FileLock::try_lock(lock);
                const char answer = !taken ? 'e' : taken->has_value() ? 't' : 'h';
                (void)!::write(out[1], &answer, 1);
                (void)!::read(done[0], &byte, 1);  // held until the round is over
                ::_exit(0);
            }
            ::close(out[1]);
            children.emplace_back(child, out[0]);
        }
        ::close(go[0]);
        ::close(done[0]);
        ::close(go[1]);
        std::string answers;
        for (auto& [child, out] : children) {
            char answer = '?';
            (void)!::read(out, &answer, 1);
            answers += answer;
            ::close(out);
        }
        ::close(done[1]);
        for (auto& [child, out] : children) ::waitpid(child, nullptr, 0);
        ASSERT_EQ(std::count(answers.begin(), answers.end(), 't'), 1) << "round " << round << ": " << answers;
        EXPECT_EQ(owner_of(lock), 0u);
    }
}

}  // namespace
}  // namespace malvora::platform
