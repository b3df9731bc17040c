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

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/posix/posix.h"
#include "platform/whole_file.h"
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
// held by them, must not silence the launcher: it is never locked (the runtime lock is then
// left out), and the profile's lock keeps a second launcher out.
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

// A lock file the user cannot lock (root's, left by a `sudo -E` run; a link; a folder) may be
// held by another launcher, so it is never replaced: the claim fails, naming the file and
// saying what to do, and leaves the file as it was, wherever the folder belongs.
TEST(PosixInstance, ALockFileTheUserCannotLockIsRefusedNamedAndLeftAlone) {
    if (!test_support::may_give_files_to_other_users()) return;
    const uid_t user = 65534;
    struct Case {
        const char* what;
        bool folder_is_the_users;
        const char* planted;  // "file": root's 0600 file; "readable": root's 0644 file;
                              // "link": a link to root's file; "folder"
    };
    const Case cases[] = {
        {"root's file in the user's folder", true, "file"},
        {"root's readable file in the user's folder", true, "readable"},
        {"a link in the user's folder", true, "link"},
        {"root's file in a folder open to all", false, "file"},
        {"a folder in the lock's place", true, "folder"},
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
        const std::string planted = c.planted;
        if (planted == "file" || planted == "readable") {
            ASSERT_TRUE(write_file(lock, "root's lock"));
            ASSERT_EQ(::chmod(lock.c_str(), planted == "file" ? 0600 : 0644), 0);
        } else if (planted == "link") {
            ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
        } else {
            ASSERT_TRUE(create_directories(lock));
        }
        struct stat before {};
        ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
        auto claims = as_user(user, [&] {
            test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}});
            auto claimed = claim_instance_name(name, profile);
            if (claimed) return test_support::claim_text(claimed);
            return "error: " + claimed.error().text() + "\n" + claimed.error().remedy;
        });
        ASSERT_TRUE(claims) << c.what << ": the child did not report";
        EXPECT_EQ(claims->rfind("error: ", 0), 0u) << c.what << ": " << *claims;
        EXPECT_NE(claims->find(lock), std::string::npos) << c.what << ": the error does not name the file: " << *claims;
        EXPECT_EQ(claims->find("instalar"), std::string::npos) << c.what << ": " << *claims;
        EXPECT_NE(claims->find("borrá"), std::string::npos) << c.what << ": no remedy: " << *claims;
        struct stat after {};
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0) << c.what;
        EXPECT_TRUE(posix::same_file(before, after)) << c.what << ": the lock file was replaced";
        EXPECT_EQ(after.st_uid, 0u) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        if (planted == "file" || planted == "readable") {
            auto kept = read_file(lock);
            EXPECT_TRUE(kept && *kept == "root's lock") << c.what;
        }
        auto kept = read_file(elsewhere);
        EXPECT_TRUE(kept && *kept == "root's") << c.what << ": the link was followed";
    }
}

// Whatever happens to the held lock file, a second launcher on the profile finds it held: its
// owner made it read-only or unreadable (they may always give it its mode back), a launcher
// of root's holds the user's file, with or without a runtime directory.
TEST(PosixInstance, AHeldLockFileKeepsASecondLauncherOutWhateverItsMode) {
    if (!test_support::may_give_files_to_other_users()) return;
    const uid_t user = 65534;
    struct Case {
        const char* what;
        unsigned mode;    // the held file's mode when the second launcher comes
        bool root_holds;  // the first launcher is root's, on the user's file
        bool runtime;     // the second launcher sees a runtime directory of its own
    };
    const Case cases[] = {
        {"chmod 0400 by its user", 0400, false, false},
        {"chmod 000 by its user", 0, false, false},
        {"chmod 000, with a runtime directory", 0, false, true},
        {"held by a launcher of root's", 0600, true, false},
        {"held by root's, with a runtime directory", 0600, true, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string profile = dir.file("profile"), runtime = dir.file("runtime");
        ASSERT_TRUE(create_directories(profile));
        ASSERT_TRUE(create_directories(runtime));
        ASSERT_EQ(::chown(profile.c_str(), user, user), 0);
        ASSERT_EQ(::chown(runtime.c_str(), user, user), 0);
        const std::string name = fresh_name();
        const std::string lock = join_path(profile, file_of(name));
        // The user's first launcher made the lock file.
        auto first = as_user(user, [&] {
            test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}});
            auto taken = FileLock::try_lock(lock);
            return std::string(taken && taken->has_value() ? "taken" : "not taken");
        });
        ASSERT_TRUE(first && *first == "taken") << c.what;
        ASSERT_EQ(owner_of(lock), user) << c.what;
        // Now it is held, by this process (root's); then it gets the case's mode.
        int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0) << c.what;
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << c.what;
        ASSERT_EQ(::chmod(lock.c_str(), c.mode), 0) << c.what;
        auto second = as_user(user, [&] {
            test_support::ScopedEnvironment env(
                {{"XDG_RUNTIME_DIR", c.runtime ? std::optional<std::string>(runtime) : std::nullopt}});
            return claim(name, profile);
        });
        ASSERT_TRUE(second) << c.what << ": the child did not report";
        EXPECT_EQ(*second, "another runs") << c.what;
        struct stat after {};
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0) << c.what;
        struct stat held {};
        ASSERT_EQ(::fstat(holder, &held), 0);
        EXPECT_TRUE(posix::same_file(held, after)) << c.what << ": the held lock file was replaced";
        ::close(holder);
    }
}

// Anyone who can open the profile folder can flock it; the launcher never waits on that lock,
// so neither a claim nor a lock file made for the first time (accounts.lock before the first
// register) is held up by it.
TEST(PosixInstance, ALockOnTheProfileFolderHoldsNothingUp) {
    TempDir dir;
    const std::string profile = dir.file("profile");
    ASSERT_TRUE(create_directories(profile));
    const int folder = ::open(profile.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    // The claim runs in a child so that the folder's lock, held here, is another process's.
    const pid_t child = ::fork();
    if (child == 0) {
        test_support::ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}});
        const bool claimed = claim(fresh_name(), profile) == "only";
        auto fresh = FileLock::try_lock(join_path(profile, "accounts.lock"));
        ::_exit(claimed && fresh && fresh->has_value() ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    for (int pause = 0; pause < 1000 && ::waitpid(child, &status, WNOHANG) != child; ++pause) ::usleep(10000);
    if (!WIFEXITED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the claim waited on the folder's lock or failed";
}

// Launchers that start together on a profile without a lock file each make it; one holds it.
TEST(PosixInstance, LaunchersMakingOneLockFileTogetherLeaveOneHolder) {
    constexpr int kLaunchers = 6, kRounds = 40;
    TempDir dir;
    const std::string lock = dir.file("MalvoraBrowser03");
    for (int round = 0; round < kRounds; ++round) {
        (void)remove_file(lock);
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
        ASSERT_EQ(std::count(answers.begin(), answers.end(), 'h'), kLaunchers - 1) << "round " << round << ": " << answers;
    }
}

}  // namespace
}  // namespace malvora::platform
