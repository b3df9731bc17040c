/*
 * Tests the HTTP gate of the home server: how header values are found, which requests are refused,
 * and what the accepted ones are answered. Most of the checking comes from one table of raw
 * request texts with placeholders for host, path and port. One test fills these in and sends the
 * requests over a real loopback connection; another hands them straight to gate_request with a
 * callback in place of the socket, so it can also see whether the body was asked for. Both judge
 * status and body through expect_reply, so a row added to the table is checked on both paths. The
 * remaining tests cover what a row cannot express: a body that fails to arrive, and a sequence of
 * actions on one signed-in session.
 */
#include "home_server/gate.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/text.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::TestServer;

// ---- find_header ----

TEST(Gate, FindHeaderMatchesNamesWithoutCaseAndTrimsTheValue) {
    // The block mixes line ends and padding on purpose: a line with no colon, a repeated name, an
    // empty value, a space before the colon, a line ended by a bare LF, and a value wrapped in
    // U+00A0 and U+3000. The blank line at the end closes it as in a real request.
    const std::string block =
        "GET /inicio/x HTTP/1.1\r\n"
        "no colon on this line\r\n"
        "HOST:  \t127.0.0.1:80 \t\r\n"
        "Host: second\r\n"
        "X-Empty:\r\n"
        "X-Spaced : value\r\n"
        "X-Lf: lf only\n"
        "X-Nbsp:\xC2\xA0" "kept inside\xC2\xA0" "x\xE3\x80\x80\r\n"
        "\r\n";
    EXPECT_EQ(find_header(block, "host"), "127.0.0.1:80");  // the first line of that name wins
    EXPECT_EQ(find_header(block, "HoSt"), "127.0.0.1:80");
    // A header that is present but empty and one that is missing both give "", so a caller cannot
    // tell them apart. The table relies on this: an empty Transfer-Encoding still gets the page
    // and an empty Origin is accepted like an absent one.
    EXPECT_EQ(find_header(block, "x-empty"), "");
    EXPECT_EQ(find_header(block, "x-missing"), "");
    EXPECT_EQ(find_header(block, "x-spaced"), "");  // "X-Spaced " is another name
    EXPECT_EQ(find_header(block, "x-lf"), "lf only");
    EXPECT_EQ(find_header(block, "x-nbsp"), "kept inside\xC2\xA0x");  // Unicode white space trimmed at the ends only
    // The request line is a line like the others: its text before the first ':' is a name.
    EXPECT_EQ(find_header("GET http://h/ HTTP/1.1\r\n\r\n", "get http"), "//h/ HTTP/1.1");
}

// ---- the gate, one table ----

enum class Expect { Refused, Page, Ok, Invalid, IdleStatus };

// One row of the table. The request is the complete raw text, body included; fill replaces its
// marks just before use, because host, path and port differ between the two tests that run the
// rows. The loopback test cannot observe reads_body, so only the direct test checks it.
struct GateCase {
    const char* name;
    std::string request;  // {H} host, {P} home path, {PORT} port
    Expect expect;
    bool reads_body;      // complete_body is called (only for a POST past every header test)
};

// Exactly 35 bytes, and the Content-Length rows depend on that number: "+35", "00035", "++35", "3
// 5" and 0x23 are all spellings of it. Changing this text means changing those rows too.
const std::string kPrefsBody = R"({"profile":"","prefs":{"eco":true}})";

// Each header line passed in must bring its own CR LF; the one added here after them is the blank
// line that ends the header block.
std::string get(const std::string& headers, const std::string& line = "GET {P} HTTP/1.1") {
    return line + "\r\n" + headers + "\r\n";
}

// A POST in the envelope, with one part or another changed by the setters.
class Post {
public:
    // Each setter returns the object, so a row can chain several changes. The header setters take
    // the whole line with its CR LF, so an empty string removes that line; the request line is
    // given without its CR LF.
    Post& line(std::string v) { return set(line_, std::move(v)); }
    Post& host(std::string v) { return set(host_, std::move(v)); }
    Post& origin(std::string v) { return set(origin_, std::move(v)); }
    Post& marker(std::string v) { return set(marker_, std::move(v)); }
    Post& length(std::string v) { return set(length_, std::move(v)); }  // "<none>": no such line
    Post& extra(std::string v) { return set(extra_, std::move(v)); }
    Post& body(std::string v) { return set(body_, std::move(v)); }
    Post& trailing(std::string v) { return set(trailing_, std::move(v)); }  // bytes after the declared body

    // The conversion is implicit so that a chain of setters can stand directly where a GateCase
    // expects its request string.
    operator std::string() const {
        // With no length set, the declared length follows the actual body, so a row that only
        // swaps the body stays a well-formed request.
        const std::string length = length_ ? *length_ : std::to_string(body_.size());
        // The extra lines come after Content-Length, so a second Content-Length given through
        // extra follows the regular one.
        return line_ + "\r\n" + host_ + origin_ + marker_ + "Content-Type: text/plain;charset=UTF-8\r\n" +
               (length == "<none>" ? "" : "Content-Length: " + length + "\r\n") + extra_ + "\r\n" + body_ +
               trailing_;
    }

private:
    // A template because length_ is an optional string while the other fields are plain strings.
    template <class T>
    Post& set(T& field, std::string value) {
        field = std::move(value);
        return *this;
    }
    std::string line_ = "POST {P} HTTP/1.1";
    std::string host_ = "Host: {H}\r\n";
    std::string origin_ = "Origin: http://{H}\r\n";
    std::string marker_ = "X-Malvora: preferences\r\n";
    // Empty optional means "count the body"; an empty string is a different case, which sends a
    // Content-Length line without a value.
    std::optional<std::string> length_;
    std::string extra_;
    std::string body_ = kPrefsBody;
    std::string trailing_;
};

std::string post_body(std::string body) { return Post().body(std::move(body)); }

// Most refusal rows change one thing in a request that would otherwise pass, so a failure points
// at one rule. Some numbers are chosen closely: 18446744073709551651 is 2^64 + 35, which would
// look like the correct 35 if the parser wrapped around. LengthAtLimit pads the body to 16384
// bytes, while 16385 is refused before the body is read. A declared 20 cuts the JSON off inside
// "prefs", so that body is read and then refused. LineFeedOnlyBreaks still ends in CR LF CR LF,
// since the reader looks for nothing else.
std::vector<GateCase> gate_cases() {
    std::vector<GateCase> cases = {
        // Host
        {"PlainGet", get("Host: {H}\r\n"), Expect::Page, false},
        {"HostNameInCapitals", get("HOST: {H}\r\n"), Expect::Page, false},
        {"HostNameInLowerCase", get("host: {H}\r\n"), Expect::Page, false},
        {"HostValuePadded", get("Host: \t {H} \t\r\n"), Expect::Page, false},
        {"HostLocalhost", get("Host: localhost:{PORT}\r\n"), Expect::Refused, false},
        {"HostOtherPort", get("Host: 127.0.0.1:1\r\n"), Expect::Refused, false},
        {"HostWithoutPort", get("Host: 127.0.0.1\r\n"), Expect::Refused, false},
        {"HostMissing", get("Accept: */*\r\n"), Expect::Refused, false},
        {"HostEmpty", get("Host:\r\n"), Expect::Refused, false},
        {"HostSpaceBeforeColon", get("Host : {H}\r\n"), Expect::Refused, false},
        {"FirstHostWinsWrongFirst", get("Host: localhost:{PORT}\r\nHost: {H}\r\n"), Expect::Refused, false},
        {"FirstHostWinsRightFirst", get("Host: {H}\r\nHost: localhost\r\n"), Expect::Page, false},
        {"HostInvalidUtf8", get("Host: {H}\xFF\r\n"), Expect::Refused, false},
        // Target
        {"TargetWithQuery", get("Host: {H}\r\n", "GET {P}?x=1 HTTP/1.1"), Expect::Refused, false},
        {"TargetWithFragment", get("Host: {H}\r\n", "GET {P}#top HTTP/1.1"), Expect::Refused, false},
        {"TargetWithSlash", get("Host: {H}\r\n", "GET {P}/ HTTP/1.1"), Expect::Refused, false},
        {"TargetTokenCase", get("Host: {H}\r\n", "GET /inicio/0123456789ABCDEF0123456789abcdef HTTP/1.1"),
         Expect::Refused, false},
        {"TargetWithoutToken", get("Host: {H}\r\n", "GET /inicio/ HTTP/1.1"), Expect::Refused, false},
        {"TargetRoot", get("Host: {H}\r\n", "GET / HTTP/1.1"), Expect::Refused, false},
        {"TargetAbsoluteForm", get("Host: {H}\r\n", "GET http://{H}{P} HTTP/1.1"), Expect::Refused, false},
        {"TargetMissing", get("Host: {H}\r\n", "GET"), Expect::Refused, false},
        {"RequestLineRunsOfWhiteSpace", get("Host: {H}\r\n", "GET \t {P}   HTTP/1.1"), Expect::Page, false},
        {"RequestLineWithoutVersion", get("Host: {H}\r\n", "GET {P}"), Expect::Page, false},
        {"LineFeedOnlyBreaks", "GET {P} HTTP/1.1\nHost: {H}\n\r\n\r\n", Expect::Page, false},
        // Transfer-Encoding and Content-Length lines
        {"TransferEncodingChunked", get("Host: {H}\r\nTransfer-Encoding: chunked\r\n"), Expect::Refused, false},
        {"TransferEncodingIdentity", get("Host: {H}\r\ntransfer-encoding: identity\r\n"), Expect::Refused, false},
        {"TransferEncodingEmpty", get("Host: {H}\r\nTransfer-Encoding:  \r\n"), Expect::Page, false},
        {"GetWithOneContentLength", get("Host: {H}\r\nContent-Length: 0\r\n"), Expect::Page, false},
        {"GetWithTwoContentLengths", get("Host: {H}\r\nContent-Length: 0\r\ncontent-length: 0\r\n"), Expect::Refused,
         false},
        // Method
        {"MethodHead", get("Host: {H}\r\n", "HEAD {P} HTTP/1.1"), Expect::Refused, false},
        {"MethodLowerCaseGet", get("Host: {H}\r\n", "get {P} HTTP/1.1"), Expect::Refused, false},
        {"MethodOptions", get("Host: {H}\r\n", "OPTIONS {P} HTTP/1.1"), Expect::Refused, false},
        {"MethodPut", get("Host: {H}\r\n", "PUT {P} HTTP/1.1"), Expect::Refused, false},
        // Sec-Fetch-Dest
        {"DestFrame", get("Host: {H}\r\nSec-Fetch-Dest: frame\r\n"), Expect::Refused, false},
        {"DestIframe", get("Host: {H}\r\nSec-Fetch-Dest: iframe\r\n"), Expect::Refused, false},
        {"DestIframePadded", get("Host: {H}\r\nsec-fetch-dest:  iframe \r\n"), Expect::Refused, false},
        {"DestImage", get("Host: {H}\r\nSec-Fetch-Dest: image\r\n"), Expect::Refused, false},
        {"DestScript", get("Host: {H}\r\nSec-Fetch-Dest: script\r\n"), Expect::Refused, false},
        {"DestDocument", get("Host: {H}\r\nSec-Fetch-Dest: document\r\n"), Expect::Page, false},
        {"DestEmpty", get("Host: {H}\r\nSec-Fetch-Dest: empty\r\n"), Expect::Page, false},
        {"DestIframeInCapitals", get("Host: {H}\r\nSec-Fetch-Dest: IFRAME\r\n"), Expect::Page, false},
        // Other header lines do not matter
        {"LineWithoutColonSkipped", get("Host: {H}\r\nthis line has no colon\r\n"), Expect::Page, false},
        {"InvalidUtf8Elsewhere", get("Host: {H}\r\nX-Junk: \xC3\x28\xFF\xFE\r\n"), Expect::Page, false},
        {"LargeHeader", get("Host: {H}\r\nX-Big: " + std::string(7000, 'a') + "\r\n"), Expect::Page, false},
        // The POST envelope
        {"PostInTheEnvelope", Post(), Expect::Ok, true},
        {"PostWithoutOrigin", Post().origin(""), Expect::Ok, true},
        {"PostWithEmptyOrigin", Post().origin("Origin:\r\n"), Expect::Ok, true},
        {"PostOriginNull", Post().origin("Origin: null\r\n"), Expect::Refused, false},
        {"PostOriginLocalhost", Post().origin("Origin: http://localhost:{PORT}\r\n"), Expect::Refused, false},
        {"PostOriginHttps", Post().origin("Origin: https://{H}\r\n"), Expect::Refused, false},
        {"PostOriginWithSlash", Post().origin("Origin: http://{H}/\r\n"), Expect::Refused, false},
        {"PostOriginHostOnly", Post().origin("Origin: {H}\r\n"), Expect::Refused, false},
        {"PostWithoutMarker", Post().marker(""), Expect::Refused, false},
        {"PostMarkerCapitalised", Post().marker("X-Malvora: Preferences\r\n"), Expect::Refused, false},
        {"PostMarkerPadded", Post().marker("x-malvora:  preferences \r\n"), Expect::Ok, true},
        {"PostWrongHost", Post().host("Host: localhost:{PORT}\r\n"), Expect::Refused, false},
        {"PostWrongTarget", Post().line("POST {P}?a HTTP/1.1"), Expect::Refused, false},
        {"PostLowerCaseMethod", Post().line("post {P} HTTP/1.1"), Expect::Refused, false},
        {"PostChunked", Post().extra("Transfer-Encoding: chunked\r\n"), Expect::Refused, false},
        {"PostTwoEqualContentLengths", Post().extra("Content-Length: 35\r\n"), Expect::Refused, false},
        // Content-Length forms
        {"LengthZero", Post().length("0").body(""), Expect::Refused, false},
        {"LengthMissing", Post().length("<none>"), Expect::Refused, false},
        {"LengthEmpty", Post().length(""), Expect::Refused, false},
        {"LengthNegative", Post().length("-1"), Expect::Refused, false},
        {"LengthTrailingLetter", Post().length("12a"), Expect::Refused, false},
        {"LengthHex", Post().length("0x23"), Expect::Refused, false},
        {"LengthSpaceInside", Post().length("3 5"), Expect::Refused, false},
        {"LengthTwoPlusSigns", Post().length("++35"), Expect::Refused, false},
        {"LengthOverflow", Post().length("18446744073709551651"), Expect::Refused, false},
        {"LengthAboveLimit", Post().length("16385"), Expect::Refused, false},
        {"LengthWithPlus", Post().length("+35"), Expect::Ok, true},
        {"LengthLeadingZeros", Post().length("00035"), Expect::Ok, true},
        {"LengthAtLimit", post_body(kPrefsBody + std::string(16384 - kPrefsBody.size(), ' ')), Expect::Ok, true},
        {"BytesAfterTheDeclaredBody", Post().trailing("\r\nGET / HTTP/1.1\r\n\r\n"), Expect::Ok, true},
        // The body
        {"BodyEmptyArray", post_body("[]"), Expect::Refused, true},
        {"BodyNotJson", post_body("profile=&prefs="), Expect::Refused, true},
        {"BodyWithByteOrderMark", post_body("\xEF\xBB\xBF" + kPrefsBody), Expect::Refused, true},
        {"BodyTruncatedJson", Post().length("20"), Expect::Refused, true},
        {"BodyEmptyObject", post_body("{}"), Expect::Refused, true},
        {"ActionNumberIsPreferences", post_body(R"({"action":5,"prefs":{},"profile":""})"), Expect::Ok, true},
        {"ActionGoogleStatus", post_body(R"({"action":"google_status"})"), Expect::IdleStatus, true},
        {"ActionGoogleCancel", post_body(R"({"action":"google_cancel"})"), Expect::Ok, true},
        {"ActionGoogleStartWithoutClient", post_body(R"({"action":"google_start"})"), Expect::Invalid, true},
        {"ActionWithPrefsIsAnAction", post_body(R"({"action":"google_start","prefs":{},"profile":""})"),
         Expect::Invalid, true},
        {"AccountActionUnknown", post_body(R"({"action":"nonsense"})"), Expect::Invalid, true},
    };
    return cases;
}

// Replaces every occurrence of each mark. The search starts again from the front after each
// replacement, so a value must not contain its own mark or the loop would not end. {P} does not
// match inside {PORT}, because its closing brace has to follow the P.
std::string fill(std::string text, const std::string& host, const std::string& path, std::uint16_t port) {
    const std::pair<std::string, std::string> marks[] = {{"{H}", host}, {"{P}", path}, {"{PORT}", std::to_string(port)}};
    for (const auto& [mark, value] : marks)
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    return text;
}

// Checks a reply's status and body against what the case expects.
// The reply's body as one text.
std::string body_text(const Reply& reply) {
    std::string text;
    // The pieces are joined in order, as write_reply sends them, so the direct test compares the
    // same body a client would receive.
    for (const std::string_view piece : reply.body_pieces()) text.append(piece);
    return text;
}

// A refusal is the same empty 404 whatever rule caused it, so the reply does not reveal the
// reason. A rejected action is different: it is answered with 200 and the word "invalid" in the
// body.
void expect_reply(const GateCase& c, const std::string& status, const std::string& body) {
    switch (c.expect) {
        case Expect::Refused:
            EXPECT_EQ(status, "404 Not Found");
            EXPECT_EQ(body, "");
            break;
        case Expect::Page:
            EXPECT_EQ(status, "200 OK");
            // The page is too large to compare in full, so one fragment of its embedded data shows
            // that it was rendered.
            EXPECT_NE(body.find("\"api\":303"), std::string::npos) << "not the rendered page";
            break;
        case Expect::Ok:
            EXPECT_EQ(status, "200 OK");
            EXPECT_EQ(body, "ok");
            break;
        case Expect::Invalid:
            EXPECT_EQ(status, "200 OK");
            EXPECT_EQ(body, "invalid");
            break;
        case Expect::IdleStatus:
            EXPECT_EQ(status, "200 OK");
            EXPECT_EQ(body, R"({"state":"idle"})");
            break;
    }
}

// One server handles all the rows in turn, so whatever an earlier row stores or changes is still
// there for the later ones.
TEST(Gate, TableOverLoopback) {
    TestServer server;
    for (const GateCase& c : gate_cases()) {
        SCOPED_TRACE(c.name);
        const std::string raw = server.exchange(fill(c.request, server.host(), server.home_path(), server.port()));
        const test_support::ParsedReply reply = test_support::parse_reply(raw);
        // Fatal, unlike the checks in expect_reply: without a complete reply the fields below mean
        // nothing, and the remaining rows are not run. The raw text is cut to 200 bytes to keep
        // the message readable.
        ASSERT_TRUE(reply.complete) << "no complete reply: " << raw.substr(0, 200);
        const std::string prefix = "HTTP/1.1 ";
        // Also guards the substr further down, which would throw on a status line shorter than the
        // prefix.
        ASSERT_EQ(reply.status_line.substr(0, prefix.size()), prefix);
        // The expected lines depend on the body size alone, so refusals and pages must carry the
        // same fixed headers.
        EXPECT_EQ(reply.header_lines, test_support::expected_header_lines(reply.body.size()));
        expect_reply(c, reply.status_line.substr(prefix.size()), reply.body);
    }
}

// The same table straight through the gate: a POST refused on its headers never has its body
// read, and an accepted one asks for exactly the declared length.
TEST(Gate, TableDirectReadsTheBodyOnlyWhenItShould) {
    test_support::TempDir profile;
    ServerContext context = test_support::guest_context(profile.path());
    // Plain text here: the requests go to gate_request without a socket, so the port only has to
    // agree with the 5123 given to fill.
    context.expected_host = "127.0.0.1:5123";
    for (const GateCase& c : gate_cases()) {
        SCOPED_TRACE(c.name);
        const std::string request = fill(c.request, context.expected_host, context.home_path, 5123);
        // The header block includes its terminator, as header_bytes gives it. Every row must
        // contain CR LF CR LF, or find would return npos and the sum would wrap to a tiny offset.
        const std::size_t end = request.find("\r\n\r\n") + 4;
        // Invalid UTF-8 is repaired before the gate sees the block, as handle_connection does; the
        // rows with stray bytes depend on this step.
        const std::string header_block = utf8_lossy(std::string_view(request).substr(0, end));
        // An owned copy that outlives the gate call, since the callback returns views into it.
        const std::string rest = request.substr(end);
        // Stays empty unless the gate calls the callback, which is how a refusal on the headers
        // alone is recognised.
        std::optional<std::size_t> asked;
        // Stands in for RequestReader::complete_body: it gives exactly the requested bytes,
        // ignores those behind them, and fails with the same text when too few are there.
        auto reply = gate_request(context, header_block, [&](std::size_t length) -> Result<std::string_view> {
            asked = length;
            if (length > rest.size()) return Error::unexpected_eof("failed to fill whole buffer");
            return std::string_view(rest).substr(0, length);
        });
        ASSERT_TRUE(reply) << reply.error().text();
        expect_reply(c, reply->status, body_text(*reply));
        EXPECT_EQ(asked.has_value(), c.reads_body);
        if (asked) {
            // stoul accepts a leading plus and leading zeros, so "+35" and "00035" both give the
            // 35 the gate must have asked for.
            EXPECT_EQ(*asked, std::stoul(find_header(header_block, "content-length")));
        }
    }
}

// The gate must pass the callback's error on unchanged rather than turn it into a 404.
// handle_connection then returns without writing, so the client sees the connection close with no
// reply.
TEST(Gate, BodyCompletionFailureClosesWithoutReply) {
    test_support::TempDir profile;
    ServerContext context = test_support::guest_context(profile.path());
    context.expected_host = "127.0.0.1:5123";
    // The headers have to pass every test, or the gate would refuse before asking for the body.
    // Origin is left out, which the gate allows.
    const std::string header_block = "POST " + context.home_path +
                                     " HTTP/1.1\r\nHost: 127.0.0.1:5123\r\nX-Malvora: preferences\r\n"
                                     "Content-Length: 10\r\n\r\n";
    auto reply = gate_request(context, header_block, [](std::size_t) -> Result<std::string_view> {
        return Error::unexpected_eof("failed to fill whole buffer");
    });
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text(), "failed to fill whole buffer");
}

// While a user is signed in, google_status and google_start are account actions like any other
// text (answered "invalid"); google_cancel is the gate's own, and logout reaches the registry.
TEST(Gate, SignedInGoogleActionsGoToTheAccountRegistry) {
    test_support::TempDir profile;
    ServerContext context = test_support::guest_context(profile.path());
    context.expected_host = "127.0.0.1:5123";
    // The session fields are set directly, which gives a signed-in state without going through a
    // login.
    context.accounts.session.user = "ana";
    context.accounts.session.vault_key = VaultKey();
    // Captures the context by reference, so each call sees the session as the previous one left
    // it. Status and body are flattened into one string, and a failure becomes an "error: " text
    // that matches none of the expectations.
    const auto post = [&](const std::string& body) {
        const std::string header_block = "POST " + context.home_path +
                                         " HTTP/1.1\r\nHost: 127.0.0.1:5123\r\nX-Malvora: preferences\r\n"
                                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        auto reply = gate_request(context, header_block, [&](std::size_t) -> Result<std::string_view> { return std::string_view(body); });
        return reply ? reply->status + " " + reply->body : "error: " + reply.error().text();
    };
    EXPECT_EQ(post(R"({"action":"google_status"})"), "200 OK invalid");
    EXPECT_EQ(post(R"({"action":"google_start"})"), "200 OK invalid");
    EXPECT_EQ(post(R"({"action":"google_cancel"})"), "200 OK ok");
    EXPECT_EQ(context.accounts.session.attempt_counter, 0);  // refused as signed in, not counted
    // The order matters from here on: logout clears both the user and the vault key, which the
    // next two checks confirm.
    EXPECT_EQ(post(R"({"action":"logout"})"), "200 OK ok");
    EXPECT_EQ(context.accounts.session.user, "");
    EXPECT_FALSE(context.accounts.session.vault_key.has_value());
    // The same request that was "invalid" at the start is now answered with the idle state,
    // because the session is a guest's again.
    EXPECT_EQ(post(R"({"action":"google_status"})"), R"(200 OK {"state":"idle"})");
}

}  // namespace
}  // namespace malvora
