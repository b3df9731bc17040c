/*
 * Checks that an identity record opens only under its user's key and name, and that the summary
 * shows no more than it should. Sessions are put together by hand from a name and a key seed, with
 * no sign-in or password involved. Most tests write a record through write_identity, or put bytes
 * straight into its file, and then compare what read_identity returns. An empty object means the
 * record was refused; three nulls mean it was opened but held none of the fields.
 */
#include "accounts/identity.h"

#include <gtest/gtest.h>

#include "accounts/file_store.h"
#include "accounts/sealed.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using test_support::TempDir;

// Makes a repeatable key: seed 1 gives the bytes 1, 4, 7 and so on, wrapping at 256. Two different
// seeds differ in every byte.
VaultKey key_of(std::uint8_t seed) {
    std::uint8_t bytes[VaultKey::kSize];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 3 * i);
    return VaultKey(bytes);
}

AccountSession signed_in_as(const std::string& user, std::uint8_t key_seed) {
    AccountSession session;
    session.user = user;
    session.vault_key = key_of(key_seed);
    return session;
}

class IdentityTest : public ::testing::Test {
protected:
    std::string path_of(const std::string& user) const { return identity_file_path(settings, user).value(); }
    std::string bytes_of(const std::string& user) const { return platform::read_file(path_of(user)).value(); }

    // The store of this profile with `session` as its session.
    AccountStore at(const AccountSession& session) const {
        // The session is copied into a new store at each call, so a test can pass a changed or
        // temporary session without affecting the fixture's own.
        AccountStore store{settings};
        store.session = session;
        return store;
    }

    // Must stay declared before the profile, which is initialised from its path.
    TempDir dir;
    Profile settings{dir.path()};
    AccountSession abc = signed_in_as("abc", 1);
};

TEST_F(IdentityTest, RecordIsSealedUnderTheKeyAndBoundToTheName) {
    EXPECT_EQ(identity_associated_data("abc").size(), 31u);
    const Json record = declared_email_record("Ana@Example.org");
    ASSERT_TRUE(write_identity(at(abc), record));
    EXPECT_FALSE(platform::file_exists(dir.file("account-abc.identity.part")));
    const std::string bytes = bytes_of("abc");
    // The associated data is spelled out here instead of taken from identity_associated_data, so
    // that a change in that function's layout fails the test.
    EXPECT_EQ(open_sealed(abc.vault_key, std::string(kIdentityLabel) + "abc", bytes, kIdentityMaxBytes).value(),
              record);
    // The terms date is in the stored record but not in the summary, and the address keeps its
    // capitals.
    EXPECT_EQ(read_identity(at(abc)), Json::parse(R"({"email":"Ana@Example.org","provider":"email","verified":false})"));
    EXPECT_EQ(bytes_of("abc"), bytes);  // a read never rewrites
}

TEST_F(IdentityTest, GoogleRecordKeepsSubAndTermsOutOfTheSummary) {
    ASSERT_TRUE(write_identity(at(abc), google_identity_record("ana@gmail.com", "1234567890")));
    const Json stored =
        open_sealed(abc.vault_key, identity_associated_data("abc"), bytes_of("abc"), kIdentityMaxBytes).value();
    // The stored record is compared whole, since the summary alone could not show that sub and
    // terms were kept.
    EXPECT_EQ(stored, Json::parse(R"({"email":"ana@gmail.com","provider":"google","sub":"1234567890",)"
                                  R"("terms":"2026-12-18","verified":true})"));
    EXPECT_EQ(read_identity(at(abc)), Json::parse(R"({"email":"ana@gmail.com","provider":"google","verified":true})"));
}

// The values are copied as they are, without a check of their type: a number as the email or a
// list as the provider comes through unchanged. These records are sealed properly, so only their
// content differs from what the two record builders make.
TEST_F(IdentityTest, SummaryCopiesWhatTheRecordHoldsAndNullForWhatItLacks) {
    const struct {
        const char* record;
        const char* summary;
    } cases[] = {
        {R"({"email":"a@b.c"})", R"({"email":"a@b.c","provider":null,"verified":null})"},
        {R"({"email":5,"provider":[1],"verified":"yes","x":1})", R"({"email":5,"provider":[1],"verified":"yes"})"},
        {R"([1,2])", R"({"email":null,"provider":null,"verified":null})"},
        {R"("text")", R"({"email":null,"provider":null,"verified":null})"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_identity(at(abc), Json::parse(c.record)));
        EXPECT_EQ(read_identity(at(abc)), Json::parse(c.summary)) << c.record;
    }
}

// Every record that cannot be read, opened or parsed reads as {}, and stays as it was.
TEST_F(IdentityTest, DamagedSwappedOrForeignRecordsReadAsEmptyAndStayUntouched) {
    ASSERT_TRUE(write_identity(at(abc), declared_email_record("ana@example.org")));
    const std::string good = bytes_of("abc");
    std::string flipped = good;
    // XOR with a non-zero value always changes the byte, so the damaged copy can never equal the
    // good one by chance.
    flipped[30] = static_cast<char>(flipped[30] ^ 0x01);
    std::string flipped_tag = good;
    flipped_tag.back() = static_cast<char>(flipped_tag.back() ^ 0x80);
    const std::string foreign = seal(key_of(2), identity_associated_data("abc"), declared_email_record("x@y.zz")).value();
    // Sealed under the right key but for abd, then placed in abc's file, as if one account's
    // record had been moved to the other.
    const std::string other_name = seal(abc.vault_key, identity_associated_data("abd"), declared_email_record("x@y.zz")).value();
    const std::string no_label = seal(abc.vault_key, "abc", declared_email_record("x@y.zz")).value();
    // A record that fits the window exactly, and one a byte over it.
    const auto sealing_to = [&](std::size_t size) {
        // A JSON string of n letters takes n + 2 bytes with its quotes, and sealing adds
        // kSealedMinBytes, so the result has exactly the size asked for.
        return seal(abc.vault_key, identity_associated_data("abc"), Json(std::string(size - kSealedMinBytes - 2, 'p')))
            .value();
    };
    // The record is a string and not an object, so three nulls prove that a file of 4,096 bytes
    // was opened; a refusal would give {}.
    ASSERT_TRUE(write_identity(at(abc), Json(std::string(4096 - kSealedMinBytes - 2, 'p'))));
    EXPECT_EQ(read_identity(at(abc)), Json::parse(R"({"email":null,"provider":null,"verified":null})"));

    // The 4,097-byte record has the right key and name, so its size is the only reason to refuse
    // it. The plain JSON case shows that an unsealed file is not believed, whatever it claims
    // about verification.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 1)},
        {"flipped", flipped},
        {"flipped tag", flipped_tag},
        {"39 bytes", good.substr(0, 39)},
        {"empty", ""},
        {"another key", foreign},
        {"another name", other_name},
        {"without the label", no_label},
        {"4097 bytes", sealing_to(4097)},
        {"plain json", R"({"email":"ana@example.org","provider":"google","verified":true})"},
    };
    for (const auto& c : cases) {
        // Written directly, past the sealing, so that the file holds exactly the bytes of the
        // case.
        ASSERT_TRUE(platform::write_file(path_of("abc"), c.bytes));
        EXPECT_EQ(read_identity(at(abc)), Json::object()) << c.name;
        EXPECT_EQ(bytes_of("abc"), c.bytes) << c.name;
    }
}

TEST_F(IdentityTest, NoSummaryWithoutASignedInUserOrARecord) {
    ASSERT_TRUE(write_identity(at(abc), declared_email_record("ana@example.org")));
    EXPECT_EQ(read_identity(at(AccountSession{})), Json::object());
    // The key is the same as abc's, so the empty result comes from the name alone, which leads to
    // a file that does not exist.
    EXPECT_EQ(read_identity(at(signed_in_as("abd", 1))), Json::object());  // no record of abd

    // A name without a key (never the case in a run) reads nothing either.
    AccountSession keyless;
    keyless.user = "abc";
    EXPECT_EQ(read_identity(at(keyless)), Json::object());
}

TEST_F(IdentityTest, WriteNeedsASignedInUserWithAKeyAndWritesNothingOtherwise) {
    AccountSession keyless;
    keyless.user = "abc";
    const AccountSession nobody;
    // The first session fails for want of a key, the second for want of a user; both must give the
    // same kind of error.
    for (const AccountSession& session : {keyless, nobody}) {
        const Status written = write_identity(at(session), declared_email_record("a@b.cd"));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, ErrorKind::PermissionDenied);
    }
    EXPECT_FALSE(platform::file_exists(path_of("abc")));
    // The temporary name is checked too: the refusal has to come before any file is begun.
    EXPECT_FALSE(platform::file_exists(dir.file("account-abc.identity.part")));
}

}  // namespace
}  // namespace malvora
