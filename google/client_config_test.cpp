/*
 * Checks the loader through real files: each test writes google-oauth.json into a temporary
 * directory and looks at whether a client comes back. One test walks a table of file contents
 * around the limits of the rules; the other checks the values returned and the size limit of the
 * file. A refusal carries no reason, so a refused row pins down one rule only when it breaks no
 * other.
 */
#include "google/client_config.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using test_support::TempDir;

const std::string kId = "123-abc.apps.googleusercontent.com";

std::string installed(const std::string& id, const std::string& secret) {
    // The strings are pasted in without JSON escaping, so a quote or backslash in either would
    // give a different document.
    return R"({"installed":{"client_id":")" + id + R"(","client_secret":")" + secret + R"("}})";
}

struct ConfigCase {
    const char* name;
    std::string file;  // empty: no file at all
    bool present;
};

TEST(LoadGoogleClient, FileRules) {
    // 229 letters and the 27 bytes of the suffix make exactly 256, the longest identifier
    // accepted; the "b" put in front below makes 257.
    const std::string id256 = std::string(256 - 27, 'a') + ".apps.googleusercontent.com";
    const std::string id257 = "b" + id256;
    const ConfigCase cases[] = {
        {"Valid", installed(kId, "GOCSPX-s3cr3t_~."), true},
        {"OtherMembersIgnored",
         R"({"web":1,"installed":{"client_id":")" + kId + R"(","client_secret":"x","project_id":"p"}})", true},
        {"NoFile", "", false},
        {"Placeholder", installed("REEMPLAZAR.apps.googleusercontent.com", "REEMPLAZAR"), false},
        {"PlaceholderIdPrefix", installed("REEMPLAZAR-123.apps.googleusercontent.com", "s"), false},
        {"SecretPlaceholder", installed(kId, "REEMPLAZAR"), false},
        {"SecretBeginningWithPlaceholder", installed(kId, "REEMPLAZAR2"), true},
        {"SecretWithSpace", installed(kId, "a b"), false},
        {"SecretWithPlus", installed(kId, "a+b"), false},
        {"IdWithSlash", installed("a/b.apps.googleusercontent.com", "s"), false},
        {"EmptySecret", installed(kId, ""), false},
        {"Secret256", installed(kId, std::string(256, 's')), true},
        {"Secret257", installed(kId, std::string(257, 's')), false},
        {"Id256", installed(id256, "s"), true},
        {"Id257", installed(id257, "s"), false},
        {"BareSuffix", installed(".apps.googleusercontent.com", "s"), true},
        {"WrongSuffix", installed("123-abc.apps.googleusercontent.co", "s"), false},
        {"SuffixInWrongCase", installed("123-abc.apps.GOOGLEusercontent.com", "s"), false},
        {"TopLevelMembers", R"({"client_id":")" + kId + R"(","client_secret":"s"})", false},
        {"UnderOtherKey", R"({"web":{"client_id":")" + kId + R"(","client_secret":"s"}})", false},
        {"IdNotString", R"({"installed":{"client_id":5,"client_secret":"s"}})", false},
        {"SecretMissing", R"({"installed":{"client_id":")" + kId + R"("}})", false},
        {"InstalledNotObject", R"({"installed":[1]})", false},
        {"NotJson", "{\"installed\":", false},
        {"NonAsciiInId", installed("\xc3\xb1.apps.googleusercontent.com", "s"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory of its own for each case keeps one case's file away from the next, which the
        // case without a file depends on.
        TempDir dir;
        if (!c.file.empty()) {
            ASSERT_TRUE(platform::write_file(dir.file("google-oauth.json"), c.file));
        }
        auto config = load_google_client(dir.path());
        EXPECT_EQ(config.has_value(), c.present);
    }
}

TEST(LoadGoogleClient, GivesBothValuesAndRefusesAnOversizedFile) {
    TempDir dir;
    std::string file = installed(kId, "sec-ret");
    ASSERT_TRUE(platform::write_file(dir.file("google-oauth.json"), file));
    auto config = load_google_client(dir.path());
    // Stops the test on an empty result, since the lines below dereference it.
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->client_id, kId);
    EXPECT_EQ(config->client_secret, "sec-ret");

    // White space brings the same object to 16,384 bytes (accepted) and one more (refused).
    file.append(16384 - file.size(), ' ');
    ASSERT_TRUE(platform::write_file(dir.file("google-oauth.json"), file));
    EXPECT_TRUE(load_google_client(dir.path()).has_value());
    // The padded text is 16,384 bytes and the added space makes 16,385. The JSON object is still
    // the same, so only the size can cause the refusal.
    ASSERT_TRUE(platform::write_file(dir.file("google-oauth.json"), file + " "));
    EXPECT_FALSE(load_google_client(dir.path()).has_value());
}

}  // namespace
}  // namespace malvora
