// What a start does to the profile it finds: the temporary files a killed run left are swept
// (those and nothing else), and, on POSIX, the profile is made the user's alone and nothing the
// launcher writes there follows a link.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <regex>

#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;

// Names a run killed in the middle of a write leaves, and names that only look like them.
const char* const kLeftovers[] = {
    "machine.0123456789abcdef.part",     "inicio.fedcba9876543210.part",
    "user-ana_99.0011223344556677.part", "account-ana_99.8899aabbccddeeff.part",
    "account-ana_99.identity.0123456789abcdef.part", "ventana.0123456789abcdef.part",
    "estado.0123456789abcdef.part",      "update.0123456789abcdef.part",
    "update.part",                       "MalvoraBrowser03.0123456789abcdef.new",
    "accounts.lock.0123456789abcdef.new",
};
const char* const kLookalikes[] = {
    "machine.FEDCBA9876543210.part",   // upper-case digits (of another name where case does not count)
    "machine.0123456789abcde.part",    // 15 digits
    "machine.0123456789abcdef0.part",  // 17 digits
    "machine.0123456789abcdef.part.txt",
    "notes.0123456789abcdef.part",     // no stem of ours
    "user-ab.0123456789abcdef.part",   // a name too short for an account
    "user-Ana.0123456789abcdef.part",  // no user name
    "account-ana_99.identity.part",    // no digits
    "account-ana_99.phc",
    "user-ana_99.vault",
    "inicio.json",
    "recuerdo.part",
    "MalvoraBrowser03.0123456789abcdef.part",
};

TEST(ProfileAtStartEndToEnd, OnlyTheLaunchersOwnTemporaryFilesAreSwept) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    ASSERT_TRUE(platform::create_directories(profile));
    for (const char* name : kLeftovers) ASSERT_TRUE(platform::write_file(platform::join_path(profile, name), "left"));
    for (const char* name : kLookalikes) ASSERT_TRUE(platform::write_file(platform::join_path(profile, name), "kept"));
    // A folder of such a name is nobody's temporary file.
    ASSERT_TRUE(platform::create_directories(platform::join_path(profile, "inicio.00000000000000aa.part")));

    const auto run = test_support::run_with_engine_record(installation, dir, local);
    ASSERT_TRUE(run.run.finished);
    EXPECT_FALSE(run.run.box_text) << *run.run.box_text;
    ASSERT_TRUE(run.record) << "the engine never ran";
    for (const char* name : kLeftovers)
        EXPECT_FALSE(platform::file_exists(platform::join_path(profile, name))) << name << " was left";
    for (const char* name : kLookalikes) {
        auto kept = platform::read_file(platform::join_path(profile, name));
        EXPECT_TRUE(kept && *kept == "kept") << name << " was removed";
    }
    EXPECT_TRUE(platform::file_exists(platform::join_path(profile, "inicio.00000000000000aa.part")));
}

#ifndef _WIN32
unsigned mode_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

bool is_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A profile of an earlier version, written under the usual umask, is tightened; one made now
// is private under any umask; and ventana and estado.txt, links to files elsewhere (as a user
// may plant them for a `sudo -E` run), are replaced, never written through.
TEST(ProfileAtStartEndToEnd, TheProfileIsTheUsersAloneAndNoWriteFollowsALink) {
    struct Case {
        const char* what;
        mode_t umask;
        bool older_profile;
    };
    const Case cases[] = {
        {"new profile, umask 022", 022, false},
        {"new profile, umask 0", 0, false},
        {"new profile, a umask that takes the user's own bits", 0277, false},
        {"older profile, umask 022", 022, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Installation installation(dir.path());
        const std::string local = dir.file("local");
        const std::string profile = test_support::profile_under(local);
        const std::string elsewhere = dir.file("elsewhere");
        ASSERT_TRUE(platform::create_directories(elsewhere));
        const std::string engine_target = platform::join_path(elsewhere, "ventana-target");
        const std::string status_target = platform::join_path(elsewhere, "estado-target");
        ASSERT_TRUE(platform::write_file(engine_target, "precious 1"));
        ASSERT_TRUE(platform::write_file(status_target, "precious 2"));
        if (c.older_profile) {
            ASSERT_TRUE(platform::create_directories(profile));
            ASSERT_EQ(::chmod(platform::parent_path(profile).c_str(), 0755), 0);
            ASSERT_EQ(::chmod(profile.c_str(), 0755), 0);
            for (const char* name : {"inicio.json", "account-ana_99.phc", "machine.json", "portada.json"}) {
                ASSERT_TRUE(platform::write_file(platform::join_path(profile, name), "{}"));
                ASSERT_EQ(::chmod(platform::join_path(profile, name).c_str(), 0644), 0);
            }
            ASSERT_EQ(::symlink(engine_target.c_str(), platform::join_path(profile, "ventana").c_str()), 0);
            ASSERT_EQ(::symlink(status_target.c_str(), platform::join_path(profile, "estado.txt").c_str()), 0);
        }
        const mode_t old_mask = ::umask(c.umask);
        const auto run = test_support::run_with_engine_record(installation, dir, local);
        ::umask(old_mask);
        ASSERT_TRUE(run.run.finished) << c.what;
        EXPECT_FALSE(run.run.box_text) << c.what << ": " << *run.run.box_text;
        ASSERT_TRUE(run.record) << c.what << ": the engine never ran";

        auto target = platform::read_file(engine_target);
        EXPECT_TRUE(target && *target == "precious 1") << c.what << ": ventana's link was written through";
        target = platform::read_file(status_target);
        EXPECT_TRUE(target && *target == "precious 2") << c.what << ": estado.txt's link was written through";
        const std::string ventana = platform::join_path(profile, "ventana");
        EXPECT_FALSE(is_link(ventana)) << c.what;
        auto pid = platform::read_file(ventana);
        EXPECT_TRUE(pid && std::regex_match(*pid, std::regex("[1-9][0-9]*"))) << c.what;
        auto status = platform::read_file(platform::join_path(profile, "estado.txt"));
        EXPECT_TRUE(status && *status == "Canal sin configurar") << c.what;

        EXPECT_EQ(mode_of(platform::parent_path(profile)), 0700u) << c.what;
        EXPECT_EQ(mode_of(profile), 0700u) << c.what;
        EXPECT_EQ(mode_of(platform::join_path(profile, "chromium")), 0700u) << c.what;
        auto names = platform::list_directory(profile);
        ASSERT_TRUE(names) << c.what;
        for (const std::string& name : *names) {
            const std::string path = platform::join_path(profile, name);
            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            if (S_ISREG(info.st_mode)) {
                EXPECT_EQ(info.st_mode & 07777, 0600u) << c.what << ": " << name;
            }
        }
    }
}

// A profile the user keeps on another disk through a link of their own is still theirs: it is
// used, and made private, where it really lies.
TEST(ProfileAtStartEndToEnd, AProfileKeptElsewhereThroughALinkOfTheUsersIsUsed) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    const std::string elsewhere = dir.file("other-disk");
    ASSERT_TRUE(platform::create_directories(elsewhere));
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    ASSERT_TRUE(platform::create_directories(platform::parent_path(profile)));
    ASSERT_EQ(::symlink(elsewhere.c_str(), profile.c_str()), 0);
    const auto run = test_support::run_with_engine_record(installation, dir, local);
    ASSERT_TRUE(run.run.finished);
    EXPECT_FALSE(run.run.box_text) << *run.run.box_text;
    EXPECT_TRUE(run.record) << "the engine never ran";
    EXPECT_TRUE(platform::file_exists(platform::join_path(elsewhere, "ventana")));
    EXPECT_EQ(mode_of(elsewhere), 0700u);
}
#endif

}  // namespace
}  // namespace malvora
