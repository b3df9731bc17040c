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

// The same running server answers both requests, so the stored document is read and checked again
// for each one: replacing portada.json is enough to change the page served.
TEST(ServedPage, StoredDocumentIsServedWithItsVersionWhileItVerifies) {
    const TestChannelKey key;
    // Puts the test key in place of the update channel's, so that documents signed here verify.
    TestServer server([&](ServerContext& context) { context.channel_key = key.public_key(); });
    const std::string html = "<!doctype html><p>Nueva</p><script>const native=/*NATIVE*/null;</script>";
    ASSERT_TRUE(platform::write_file(server.profile_file("portada.json"), key.document(9001, html)));
    // This text comes back as the state's "channel" value.
    ASSERT_TRUE(platform::write_file(server.profile_file("estado.txt"), "Canal verificado"));

    const auto reply = test_support::parse_reply(server.exchange(server.get_request()));
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    const std::string prefix = "<!doctype html><p>Nueva</p><script>const native={\"api\":303,\"channel\":\"Canal verificado\"";
    EXPECT_EQ(reply.body.rfind(prefix, 0), 0u) << reply.body.substr(0, 200);
    // The version comes last in the state, so the search text can include the closing brace and
    // the page text that follows it.
    EXPECT_NE(reply.body.find(",\"version\":9001};</script>"), std::string::npos);

    // Signed by another key: the built-in page with revision 500, the stored file kept.
    ASSERT_TRUE(platform::write_file(server.profile_file("portada.json"), TestChannelKey().document(9002, html)));
    const auto fallback = test_support::parse_reply(server.exchange(server.get_request()));
    ASSERT_TRUE(fallback.complete);
    EXPECT_NE(fallback.body.find("\"version\":500}"), std::string::npos);
    const std::string_view builtin = builtin_page();
    const std::size_t at = builtin.find(kPageNativePlaceholder);
    ASSERT_NE(at, std::string_view::npos);
    // Only the part before the placeholder can be compared directly; from there on the reply holds
    // the state.
    EXPECT_EQ(fallback.body.substr(0, at), builtin.substr(0, at));
    EXPECT_EQ(fallback.body.find("<p>Nueva</p>"), std::string::npos);
    // A document that fails the check is passed over, not deleted.
    EXPECT_TRUE(platform::file_exists(server.profile_file("portada.json")));
}

// The server thread reads every stored page into the same buffers: each reply is its own
// request's page with the state in place, never bytes a larger page left behind.
TEST(ServedPage, EachRequestGetsItsOwnStoredPage) {
    const TestChannelKey key;
    TestServer server([&](ServerContext& context) { context.channel_key = key.public_key(); });
    // Long on both sides of the placeholder, so bytes left from this page could show up in the
    // head or the tail of a smaller one.
    const std::string large = "<p>" + std::string(300000, 'g') + "</p><script>const native=/*NATIVE*/null;</script>" +
                              std::string(1000, 't');
    const std::string small = "<p>\xC3\xB1</p><script>const native=/*NATIVE*/null;</script>";
    // The order matters: a small page follows a large one, then a document signed by another key
    // must bring the built-in page and not the small page just read, and at last the large page
    // must come back whole.
    const struct {
        std::string document;
        std::string html;
        std::string version;
    } requests[] = {
        {key.document(9001, large), large, "9001"},
        {key.document(9002, small), small, "9002"},
        {TestChannelKey().document(9003, small), std::string(builtin_page()), "500"},
        {key.document(9004, large), large, "9004"},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.version);
        ASSERT_TRUE(platform::write_file(server.profile_file("portada.json"), request.document));
        const auto reply = test_support::parse_reply(server.exchange(server.get_request()));
        ASSERT_TRUE(reply.complete);
        const std::size_t at = request.html.find(kPageNativePlaceholder);
        // The length of the page after the placeholder. The small page has 54 bytes with the
        // 14-byte placeholder at 30, which leaves 10, the length of ;</script>.
        const std::size_t after = request.html.size() - at - kPageNativePlaceholder.size();
        // Ensures at least one byte of state between the fixed parts. With a shorter body the
        // unsigned subtractions below could wrap round.
        ASSERT_GT(reply.body.size(), request.html.size() - kPageNativePlaceholder.size());
        EXPECT_EQ(reply.body.substr(0, at), request.html.substr(0, at));
        // The tail is counted from the end of the reply, because the length of the state is not
        // known beforehand. Extra bytes after the page would shift it and fail here.
        EXPECT_EQ(reply.body.substr(reply.body.size() - after), request.html.substr(at + kPageNativePlaceholder.size()));
        const std::string state = reply.body.substr(at, reply.body.size() - after - at);
        EXPECT_EQ(state.rfind("{\"api\":303,", 0), 0u) << state;
        EXPECT_NE(state.find(",\"version\":" + request.version + "}"), std::string::npos) << state;
    }
}

}  // namespace
}  // namespace malvora
