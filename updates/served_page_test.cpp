// The stored page document as the home server serves it.

#include <gtest/gtest.h>

#include "home_page/builtin_page.h"
#include "home_server/native_state.h"
#include "platform/files.h"
#include "tests/test_channel.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::TestChannelKey;
using test_support::TestServer;

// One running server answers both requests, and portada.json is replaced between them, so the
// second reply shows that a changed file counts without a restart.
TEST(ServedPage, StoredDocumentIsServedWithItsVersionWhileItVerifies) {
    const TestChannelKey key;
    TestServer server([&](ServerContext& context) { context.channel_key = key.public_key(); });
    const std::string html = "<!doctype html><p>Nueva</p><script>const native=/*NATIVE*/null;</script>";
    ASSERT_TRUE(platform::write_file(server.profile_file("portada.json"), key.document(9001, html)));
    // The status text is planted by hand, since no update thread runs here; it must come back as
    // the `channel` value.
    ASSERT_TRUE(platform::write_file(server.profile_file("estado.txt"), "Canal verificado"));

    const auto reply = test_support::parse_reply(server.exchange(server.get_request()));
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    const std::string prefix = "<!doctype html><p>Nueva</p><script>const native={\"api\":303,\"channel\":\"Canal verificado\"";
    // Searching backwards from position 0 can match only there, so this means "starts with".
    EXPECT_EQ(reply.body.rfind(prefix, 0), 0u) << reply.body.substr(0, 200);
    EXPECT_NE(reply.body.find(",\"version\":9001};</script>"), std::string::npos);

    // Signed by another key: the built-in page with revision 500, the stored file kept.
    ASSERT_TRUE(platform::write_file(server.profile_file("portada.json"), TestChannelKey().document(9002, html)));
    const auto fallback = test_support::parse_reply(server.exchange(server.get_request()));
    ASSERT_TRUE(fallback.complete);
    EXPECT_NE(fallback.body.find("\"version\":500}"), std::string::npos);
    const std::string_view builtin = builtin_page();
    // Native state is written in from the placeholder on, so only the text before it can equal the
    // built-in page byte for byte.
    const std::size_t at = builtin.find(kPageNativePlaceholder);
    ASSERT_NE(at, std::string_view::npos);
    EXPECT_EQ(fallback.body.substr(0, at), builtin.substr(0, at));
    EXPECT_EQ(fallback.body.find("<p>Nueva</p>"), std::string::npos);
    EXPECT_TRUE(platform::file_exists(server.profile_file("portada.json")));
}

}  // namespace
}  // namespace malvora
