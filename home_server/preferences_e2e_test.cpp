// The real launcher with the fake engine: the engine loads the home page, the page's
// preference change goes out as its script sends it, and the next start applies it.
#include <gtest/gtest.h>

#include <regex>

#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;

struct EngineSaw : test_support::EngineRun {
    std::string page_reply;  // the raw reply to its GET
    std::string post_reply;  // the raw reply to its POST, if it sent one
};

std::string text_of(const std::string& path) {
    auto text = platform::read_file(path);
    return text ? *text : std::string();
}

EngineSaw start(const Installation& installation, const TempDir& dir, const std::string& local,
                const std::optional<std::string>& post_body) {
    const std::string fetch = dir.file("fetch.txt"), reply = dir.file("reply.txt");
    for (const auto& file : {fetch, reply}) (void)platform::remove_file(file);
    std::map<std::string, std::string> env = {{"MALVORA_FAKE_FETCH", fetch}};
    if (post_body) {
        EXPECT_TRUE(platform::write_file(dir.file("body.json"), *post_body));
        env["MALVORA_FAKE_POST_BODY"] = dir.file("body.json");
        env["MALVORA_FAKE_POST_REPLY"] = reply;
    }
    // A braced list runs in order: the replies are read after the run has ended.
    return EngineSaw{test_support::run_with_engine_record(installation, dir, local, {}, env), text_of(fetch),
                     text_of(reply)};
}

// The native state the page received, parsed back.
std::optional<Json> native_state_in(const std::string& raw_reply) {
    std::smatch match;
    if (!std::regex_search(raw_reply, match, std::regex(R"((\{"api":303,.*?"version":[0-9]+\}))")))
        return std::nullopt;
    return parse_json(match[1].str());
}

TEST(PreferencesEndToEnd, SavedPreferencesReachTheNextStart) {
    TempDir dir;
    Installation installation(dir.path());
    const std::string local = dir.file("local");
    const std::string profile = test_support::profile_under(local);
    const std::string prefs = R"({"eco":false,"engine":"ddg","shield":false})";

    const EngineSaw first = start(installation, dir, local, R"({"profile":"","prefs":)" + prefs + "}");
    ASSERT_TRUE(first.run.finished);
    EXPECT_EQ(first.run.exit_code, 0u);
    EXPECT_FALSE(first.run.box_text) << first.run.box_text.value_or("");
    ASSERT_TRUE(first.record);
    EXPECT_EQ((*first.record)["args"][2], "--malvora-filter=1");
    const auto first_state = native_state_in(first.page_reply);
    ASSERT_TRUE(first_state) << first.page_reply.substr(0, 200);
    EXPECT_EQ((*first_state)["eco"], true);
    EXPECT_EQ((*first_state)["shield"], true);
    EXPECT_EQ((*first_state)["prefs"], Json::object());
    EXPECT_EQ((*first_state)["user"], "");
    EXPECT_EQ((*first_state)["version"], 500);
    EXPECT_EQ(test_support::parse_reply(first.post_reply).body, "ok");
    EXPECT_EQ(text_of(platform::join_path(profile, "machine.json")),
              R"({"eco":false,"shield":false})");
    EXPECT_EQ(text_of(platform::join_path(profile, "inicio.json")), prefs);

    const EngineSaw second = start(installation, dir, local, std::nullopt);
    ASSERT_TRUE(second.record);
    EXPECT_EQ((*second.record)["args"][2], "--malvora-filter=0");
    const auto second_state = native_state_in(second.page_reply);
    ASSERT_TRUE(second_state) << second.page_reply.substr(0, 200);
    EXPECT_EQ((*second_state)["eco"], false);
    EXPECT_EQ((*second_state)["shield"], false);
    EXPECT_EQ((*second_state)["prefs"], *parse_json(prefs));
}

}  // namespace
}  // namespace malvora
