// A profile folder another user owns is named with its owner and what to do, in both
// directions a `sudo -E` run brings about: the user finds root's folder, root finds the user's.
#include "profile/private_profile.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#endif

#include "platform/files.h"
#include "tests/e2e.h"
#ifndef _WIN32
#include "tests/user_namespace.h"
#endif

namespace malvora {
namespace {

using test_support::TempDir;

#ifndef _WIN32
// What `body` gives when run in a child process as user `uid` (nothing when the child could
// not become that user or did not end within 30 s).
std::optional<std::string> as_user(uid_t uid, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    // Giving up root cannot be undone within a process, so only the child does it; the parent
    // stays able to chown the folders of the next case.
    if (child == 0) {
        ::close(out[0]);
        // Groups go first and the user id last, since after setuid the child no longer has the
        // right to change its groups. Exit code 3 makes the parent return nothing.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        // The child has its own copy of memory, so the text goes back through the pipe. The parent
        // reads only after its wait, so the text must fit in the pipe's buffer. Ending with _exit
        // skips the exit handlers inherited from the test process.
        const std::string text = body();
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    if (child < 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    int status = 0;
    for (int pause = 0; pause < 3000 && ::waitpid(child, &status, WNOHANG) != child; ++pause) ::usleep(10000);
    if (!WIFEXITED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::string text;
    char buffer[4096];
    // Reading stops at end of file, which needs every write end closed: the parent has closed its
    // own copy, and the child's closes when it ends.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// Flattens a Status into one string that can cross the pipe: "ok", or the error text, a newline
// and the remedy, the shape the expected text is built in below.
std::string outcome(const Status& status) {
    if (status) return "ok";
    return status.error().text() + "\n" + status.error().remedy;
}

TEST(PrivateProfile, AFolderOfAnotherUserIsNamedWithItsOwnerAndWhatToDo) {
    if (!test_support::may_give_files_to_other_users()) return;
    const uid_t user = 65534;  // "nobody"
    struct Case {
        const char* what;
        uid_t launcher_folder_owner, profile_owner;
        bool run_as_user;
        const char* named;  // "launcher" or "profile" folder, "" none
        const char* remedy;
    };
    // In the second case root owns both folders, yet only the outer is expected, because the check
    // stops there. FOLDER stands for a path known only once the temporary directory exists.
    const Case cases[] = {
        {"the user finds root's profile", user, 0, true, "profile",
         "Quedó de una vez que Malvora se abrió con sudo: devolvésela con sudo chown -R nobody 'FOLDER' y volvé a "
         "abrir Malvora."},
        {"the user finds root's MalvoraBrowser", 0, 0, true, "launcher",
         "Quedó de una vez que Malvora se abrió con sudo: devolvésela con sudo chown -R nobody 'FOLDER' y volvé a "
         "abrir Malvora."},
        {"root finds the user's profile", 0, user, false, "profile", "Abrí Malvora como nobody, sin sudo."},
        {"the user's own", user, user, true, "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The child running as another user must be able to pass through this directory to reach
        // the folders under it.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string base = dir.file("local");
        const std::string launcher_folder = platform::join_path(base, "MalvoraBrowser");
        const std::string profile = platform::join_path(launcher_folder, "perfil5-prueba");
        ASSERT_TRUE(platform::create_directories(profile));
        ASSERT_EQ(::chown(base.c_str(), user, user), 0);
        ASSERT_EQ(::chown(launcher_folder.c_str(), c.launcher_folder_owner, c.launcher_folder_owner), 0);
        ASSERT_EQ(::chown(profile.c_str(), c.profile_owner, c.profile_owner), 0);
        const auto make = [&] { return outcome(make_profile_directory(profile)); };
        // Cases for root run right here, as the test process already has that identity; the others
        // need the child.
        const std::optional<std::string> got = c.run_as_user ? as_user(user, make) : std::optional<std::string>(make());
        ASSERT_TRUE(got) << c.what << ": the child did not report";
        const std::string named = std::string(c.named) == "launcher" ? launcher_folder : profile;
        if (!*c.named) {
            EXPECT_EQ(*got, "ok") << c.what;
            continue;
        }
        // The expected owner is that of the folder named: in the first case the profile is named
        // and its owner is 0, so "root", while the one running is "nobody".
        const std::string owner = named == launcher_folder ? (c.launcher_folder_owner == 0 ? "root" : "nobody")
                                                           : (c.profile_owner == 0 ? "root" : "nobody");
        const std::string me = c.run_as_user ? "nobody" : "root";
        std::string remedy = c.remedy;
        if (const std::size_t at = remedy.find("FOLDER"); at != std::string::npos) remedy.replace(at, 6, named);
        EXPECT_EQ(*got, "La carpeta " + named + " pertenece a " + owner + ", no a " + me + ".\n" + remedy) << c.what;
    }
}
#endif

}  // namespace
}  // namespace malvora
