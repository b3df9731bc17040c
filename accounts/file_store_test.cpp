/*
 * Checks how account file names are built and how files are written under them. The first tests
 * only compute paths: an accepted user name gives a fixed name in the profile directory, a refused
 * one gives invalid data. The others work on real files in a temporary directory, where
 * write_replacing must leave either the old content or the new, and create_exclusive must not
 * change what already holds the name. After a write, names_in lists the folder, so that a stray
 * temporary file fails the test too.
 */
#include "accounts/file_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using platform::join_path;
using test_support::TempDir;

TEST(FileStore, AccountFileNamesSitNextToTheSettingsFile) {
    // A dot in the profile directory's name must not be taken for an extension.
    const std::string profile = join_path(join_path("base", "perfil.5"), "");
    // Given without the trailing separator that the expected prefix carries, so the comparisons
    // also show that the profile puts one in.
    const Profile settings(join_path("base", "perfil.5"));
    EXPECT_EQ(password_file_path(settings, "abc").value(), profile + "account-abc.phc");
    EXPECT_EQ(identity_file_path(settings, "abc").value(), profile + "account-abc.identity");
    EXPECT_EQ(vault_file_path(settings, "abc").value(), profile + "user-abc.vault");
    // This path is made from the vault path by swapping the extension, the step where the dot in
    // perfil.5 could do harm: only .vault may give way to .json.
    EXPECT_EQ(legacy_preferences_path(settings, "abc").value(), profile + "user-abc.json");
    EXPECT_EQ(legacy_preferences_path(settings, "a_9").value(), profile + "user-a_9.json");
}

TEST(FileStore, PathBuildersRefuseWhatIsNotAUserName) {
    using Builder = Result<std::string> (*)(const Profile&, std::string_view);
    const Builder builders[] = {password_file_path, identity_file_path, vault_file_path, legacy_preferences_path};
    struct Case {
        // A std::string, so that the name with a NUL inside keeps all four bytes. Cut at the NUL
        // it would be "ab" and be refused for its length, which would prove nothing about the NUL.
        std::string name;
        bool accepted;
    };
    // The lengths sit on both sides of the limits: 3 and 22 bytes pass, 2 and 23 do not. "Abc" and
    // "abc " are refused although folding or trimming would make them valid, because a builder
    // takes a name only when validation returns it unchanged.
    const Case cases[] = {
        {"abc", true},
        {"a_9", true},
        {std::string(22, 'z'), true},
        {"ab", false},
        {std::string(23, 'z'), false},
        {"", false},
        {"Abc", false},
        {"a.b", false},
        {"../abc", false},
        {"a/bc", false},
        {"a\\bc", false},
        {"ab:c", false},
        {"abc ", false},
        {"a-bc", false},
        {"\xC3\xB1" "and\xC3\xBA", false},
        {std::string("ab\0c", 4), false},
    };
    for (Builder build : builders) {
        for (const Case& c : cases) {
            // The name is checked before the profile is asked for a path, so the empty directory
            // has no part in a refusal.
            auto path = build(Profile(""), c.name);
            EXPECT_EQ(path.ok(), c.accepted) << testing::PrintToString(c.name);
            if (!path) {
                EXPECT_EQ(path.error().kind, ErrorKind::InvalidData);
            }
        }
    }
}

TEST(FileStore, TemporaryNameReplacesTheExtension) {
    const std::string profile = join_path(join_path("base", "perfil.5"), "");
    struct Case {
        std::string target;
        std::string temporary;
    };
    // The vault and the settings file swap their extension for .part, while the identity record
    // keeps its own and gets .part appended; swapped, it would be account-abc.part, the name that
    // belongs to the password file. The name without an extension shows that the dot in perfil.5
    // is not taken for one.
    const Case cases[] = {
        {profile + "user-abc.vault", profile + "user-abc.part"},
        {profile + "account-abc.identity", profile + "account-abc.identity.part"},
        {profile + "inicio.json", profile + "inicio.part"},
        {profile + "noextension", profile + "noextension.part"},
        {"inicio.json", "inicio.part"},
    };
    for (const Case& c : cases) EXPECT_EQ(temporary_path(c.target), c.temporary) << c.target;
    EXPECT_EQ(replace_extension(profile + "user-abc.vault", "json"), profile + "user-abc.json");
}

// The names in the folder, in order.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no specified order, so they are sorted before a
    // test compares them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileStore, WriteReplacingLeavesOnlyTheTarget) {
    struct Case {
        std::string target;
        std::string fixed_temporary;
    };
    const Case cases[] = {
        {"user-abc.vault", "user-abc.part"},
        {"account-abc.identity", "account-abc.identity.part"},
        {"inicio.json", "inicio.part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        const std::string target = dir.file(c.target);
        // Longer than the second text, so that old bytes left behind the new ones would show in
        // the comparison.
        ASSERT_TRUE(write_replacing(target, "first version, the longer one"));
        // A file that an interrupted write of an earlier build left at the fixed temporary name
        // is neither used nor touched.
        const std::string leftover = dir.file(c.fixed_temporary);
        ASSERT_TRUE(platform::write_file(leftover, "leftover bytes of an interrupted write, long"));
        ASSERT_TRUE(write_replacing(target, "second"));
        EXPECT_EQ(platform::read_file(target).value(), "second");
        EXPECT_EQ(platform::read_file(leftover).value(), "leftover bytes of an interrupted write, long");
        std::vector<std::string> expected = {c.fixed_temporary, c.target};
        // Which of the two names comes first depends on the case: inicio.json sorts before
        // inicio.part, but user-abc.vault after user-abc.part.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir), expected);
    }
}

TEST(FileStore, FailedTemporaryWriteKeepsTheOldTarget) {
    TempDir dir;
    // A file name that fits, whose temporary name is too long for the file system: step one
    // fails.
    const std::string target = dir.file(std::string(240, 'v') + ".vault");
    // The name has 240 + 6 = 246 characters, within the usual limit of 255, so this direct write
    // works. Swapping the extension for .part would give 245, which also fits; the failure below
    // therefore needs write_replacing to use a longer temporary name than temporary_path gives.
    ASSERT_TRUE(platform::write_file(target, "old"));
    Status written = write_replacing(target, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::Os);
    EXPECT_EQ(platform::read_file(target).value(), "old");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{std::string(240, 'v') + ".vault"});
}

TEST(FileStore, FailedRenameLeavesTheTargetAndNoTemporary) {
    TempDir dir;
    const std::string target = identity_file_path(Profile(dir.path()), "abc").value();
    // A non-empty directory in the target's place cannot be replaced by a file.
    ASSERT_TRUE(platform::create_directories(join_path(target, "inside")));
    // Here the temporary file can be written and only the rename fails, so write_replacing has to
    // remove that file itself before it returns the error.
    Status written = write_replacing(target, "sealed record");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::Os);
    EXPECT_TRUE(platform::file_exists(join_path(target, "inside")));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"account-abc.identity"});
}

TEST(FileStore, CreateExclusiveWritesOnceAndRefusesAnExistingFile) {
    TempDir dir;
    const std::string path = password_file_path(Profile(dir.path()), "abc").value();
    // A file that a crash of an earlier build left at the fixed temporary name is left alone.
    ASSERT_TRUE(platform::write_file(dir.file("account-abc.part"), "left behind, and longer than the text"));
    ASSERT_TRUE(create_exclusive(path, "$argon2id$first"));
    EXPECT_EQ(platform::read_file(path).value(), "$argon2id$first");
    EXPECT_EQ(platform::read_file(dir.file("account-abc.part")).value(), "left behind, and longer than the text");

    // A longer text than the first, so that an overwrite or an append would change what is read
    // back.
    Status again = create_exclusive(path, "$argon2id$second, longer than the first");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::Os);
    EXPECT_EQ(platform::read_file(path).value(), "$argon2id$first");
    // The inner parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"account-abc.part", "account-abc.phc"}));

    // An empty file holds the name as well: whether it may be replaced is the caller's choice.
    ASSERT_TRUE(platform::write_file(dir.file("account-empty.phc"), ""));
    EXPECT_FALSE(create_exclusive(dir.file("account-empty.phc"), "$argon2id$third"));
    EXPECT_EQ(platform::read_file(dir.file("account-empty.phc")).value(), "");

    // A directory of that name also blocks the create.
    ASSERT_TRUE(platform::create_directories(dir.file("account-dir.phc")));
    EXPECT_FALSE(create_exclusive(dir.file("account-dir.phc"), "x"));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"account-abc.part", "account-abc.phc", "account-dir.phc",
                                                       "account-empty.phc"}));
}

TEST(FileStore, FileExistsCountsDirectoriesAndNotMissingFiles) {
    TempDir dir;
    EXPECT_TRUE(platform::file_exists(dir.path()));
    EXPECT_FALSE(platform::file_exists(dir.file("account-abc.phc")));
    // A missing parent directory also counts as "not there" and is no separate error.
    EXPECT_FALSE(platform::file_exists(join_path(dir.file("missing"), "account-abc.phc")));
    // Existence does not depend on content: a file of zero bytes counts, just as it blocks
    // create_exclusive.
    ASSERT_TRUE(platform::write_file(dir.file("account-abc.phc"), ""));
    EXPECT_TRUE(platform::file_exists(dir.file("account-abc.phc")));
}

}  // namespace
}  // namespace malvora
