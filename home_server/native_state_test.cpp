#include "home_server/native_state.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>

#ifndef _WIN32
#include <stdio.h>
#include <unistd.h>
#endif

#include "accounts/vault.h"
#include "home_page/builtin_page.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/test_server.h"

namespace malvora {
namespace {

using test_support::ParsedReply;
using test_support::TestServer;
using test_support::parse_reply;

// `page` with its first placeholder replaced by `native_text`, in one copy of the page.
std::string place_native_state(std::string_view page, std::string_view native_text) {
    std::string placed(page);
    const std::size_t at = placed.find(kPageNativePlaceholder);
    if (at != std::string::npos) placed.replace(at, kPageNativePlaceholder.size(), native_text);
    return placed;
}

TEST(NativeState, PlaceholderFirstOccurrenceOnly) {
    EXPECT_EQ(place_native_state("a /*NATIVE*/null b /*NATIVE*/null", "{}"), "a {} b /*NATIVE*/null");
    EXPECT_EQ(place_native_state("/*NATIVE*/null", "[1]"), "[1]");
    // One character short of the placeholder, so nothing is replaced; the next case shows that the
    // match is case-sensitive.
    EXPECT_EQ(place_native_state("no placeholder /*NATIVE*/nul", "{}"), "no placeholder /*NATIVE*/nul");
    EXPECT_EQ(place_native_state("/*native*/null", "{}"), "/*native*/null");
}

// The rendered page's pieces are the page around its first placeholder with the state between.
TEST(NativeState, RenderedPagePieces) {
    const struct {
        std::string page;
        std::array<std::string_view, 3> pieces;
    } cases[] = {
        {"a /*NATIVE*/null b /*NATIVE*/null", {"a ", "{}", " b /*NATIVE*/null"}},
        {"/*NATIVE*/null", {"", "{}", ""}},
        {"x/*NATIVE*/null", {"x", "{}", ""}},
        {"no placeholder /*NATIVE*/nul", {"no placeholder /*NATIVE*/nul", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const RenderedPage page(CurrentPage{7, c.page}, "{}");
        // string_view compares by content, so the empty views of a page without a placeholder
        // equal "" here.
        EXPECT_EQ(page.pieces(), c.pieces);
        // The two sides locate the placeholder separately: RenderedPage stores the offset from
        // CurrentPage::placeholder_at, place_native_state searches the text itself.
        EXPECT_EQ(page.text(), place_native_state(c.page, "{}"));
    }
    // A page moved elsewhere still gives its own bytes, even one short enough to be held
    // inside the string object itself.
    for (const std::string& text : {std::string("/*NATIVE*/null;"), std::string(100, 'p') + "/*NATIVE*/null;"}) {
        RenderedPage moved(CurrentPage{7, text}, "[1]");
        // The source must not be const, or std::move could not select the move constructor. The
        // target stays correct because the object stores an offset and pieces() makes its views
        // afresh from the members on each call.
        const RenderedPage target = std::move(moved);
        // 15 is the 14-character placeholder plus the semicolon. The short text leaves an empty
        // prefix and gives "[1];"; the long one, 115 characters, keeps its 100 'p'.
        EXPECT_EQ(target.text(), text.substr(0, text.size() - 15) + "[1];");
    }
}

// Each character alone, so that a quick check that stopped looking for one of them is caught.
TEST(NativeState, ScriptSafeJsonEscapesEachCharacterAlone) {
    const struct {
        std::string text;
        std::string expected;  // the JSON string as it reaches the page's script
    } cases[] = {
        {"a<b", R"("a\u003cb")"},
        {"a>b", R"("a\u003eb")"},
        {"a&b", R"("a\u0026b")"},
        {"</script", R"("\u003c/script")"},
        {"<!--", R"("\u003c!--")"},
        {"<!--<script", R"("\u003c!--\u003cscript")"},
        {"plain", R"("plain")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(script_safe_json(Json(c.text)), c.expected) << c.text;
        // The same string as an object member: the escaping runs over the finished JSON text, so
        // nesting makes no difference.
        EXPECT_EQ(script_safe_json(Json{{"q", c.text}}), "{\"q\":" + c.expected + "}") << c.text;
    }
}

TEST(NativeState, ScriptSafeJsonEscapesOnlyTheThreeCharacters) {
    const Json value = {{"<k>", "</script><!-- & \u00e9 \"q\" \\"}, {"n", 1.5}};
    const std::string text = script_safe_json(value);
    // Keys are escaped like values, while quotes and the backslash keep their ordinary JSON
    // escapes. The literal is split because \x escapes are not interpreted inside a raw string,
    // and the accented letter must be expected as its two UTF-8 bytes.
    EXPECT_EQ(text, R"({"\u003ck\u003e":"\u003c/script\u003e\u003c!-- \u0026 )"
                    "\xC3\xA9"
                    R"( \"q\" \\","n":1.5})");
    auto back = parse_json(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);  // the script sees the same value
}

TEST(NativeState, ChannelStatusIsTheFileAsStoredWhenItIsUtf8) {
    test_support::TempDir profile;
    const Profile settings(profile.path());
    const std::string status_file = profile.file("estado.txt");
    EXPECT_EQ(read_channel_status(settings), "Sin canal");  // missing
    const struct {
        std::string stored;
        std::string expected;
    } cases[] = {
        {"Canal verificado", "Canal verificado"},
        {"  Canal verificado\r\n", "  Canal verificado\r\n"},  // no trimming
        {"", ""},
        {"Sin conexi\xC3\xB3n \xE2\x9C\x93", "Sin conexi\xC3\xB3n \xE2\x9C\x93"},
        {"Canal\xFF", "Sin canal"},
        {"\xC0\xAF", "Sin canal"},       // overlong form
        {"\xED\xA0\x80", "Sin canal"},   // surrogate
        {"Canal \xE2\x9C", "Sin canal"}, // cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(platform::write_file(status_file, c.stored));
        EXPECT_EQ(read_channel_status(settings), c.expected);
    }
}

// The page of a GET, with the native state text taken out of it, and its "ms".
struct RenderedState {
    std::string native;  // the text that replaced the placeholder
    std::uint64_t ms = 0;
    // Set last, once every check has passed. When only the "ms" search fails, native is already
    // filled, so callers must test this field first.
    bool found = false;
};

RenderedState rendered_state(const std::string& raw_reply) {
    RenderedState out;
    const ParsedReply reply = parse_reply(raw_reply);
    if (!reply.complete || reply.status_line != "HTTP/1.1 200 OK") return out;
    const std::string page(builtin_page());
    const std::size_t at = page.find(kPageNativePlaceholder);
    if (at == std::string::npos) return out;
    const std::string before = page.substr(0, at);
    const std::string after = page.substr(at + kPageNativePlaceholder.size());
    const std::string& body = reply.body;
    // Everything around the state must be the built-in page, byte for byte.
    if (body.size() < before.size() + after.size() || body.compare(0, before.size(), before) != 0 ||
        body.compare(body.size() - after.size(), after.size(), after) != 0)
        return out;
    // The size check above keeps this length from wrapping below zero and the two ends from
    // overlapping. With 10 bytes before, 20 after and a body of 32, the state is the 2 bytes at
    // offset 10.
    out.native = body.substr(before.size(), body.size() - before.size() - after.size());
    std::smatch match;
    // The comma can be required because keys come out sorted and "prefs" follows "ms".
    if (!std::regex_search(out.native, match, std::regex(R"re("ms":([0-9]+),)re"))) return out;
    out.ms = std::stoull(match[1].str());
    out.found = true;
    return out;
}

// Both strings are spliced in unescaped, so the caller passes channel as it looks inside a JSON
// string and prefs as compact JSON with sorted keys.
std::string guest_state(std::uint64_t ms, const std::string& channel = "Sin canal", const std::string& prefs = "{}") {
    return R"({"api":303,"channel":")" + channel + R"(","eco":true,"google":false,"identity":{},"ms":)" +
           std::to_string(ms) + R"(,"prefs":)" + prefs + R"(,"shield":true,"user":"","version":500})";
}

TEST(NativeState, GuestWithoutChannelFile) {
    TestServer server;
    const RenderedState state = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.native, guest_state(state.ms));
}

TEST(NativeState, GuestPreferencesAndChannelAsStored) {
    TestServer server;
    ASSERT_TRUE(platform::write_file(server.profile_file("inicio.json"), R"({ "zeta": [1, 2], "alfa": "\u00e9" })"));
    ASSERT_TRUE(platform::write_file(server.profile_file("estado.txt"), "Canal verificado\n"));
    const RenderedState state = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.native, guest_state(state.ms, "Canal verificado\\n", "{\"alfa\":\"\xC3\xA9\",\"zeta\":[1,2]}"));
}

TEST(NativeState, ScriptEndInAPreferenceCannotEndTheScript) {
    TestServer server;
    ASSERT_TRUE(platform::write_file(server.profile_file("inicio.json"),
                                     R"({"nota":"</script><script>alert(1)</script>&amp;"})"));
    const std::string raw = server.exchange(server.get_request());
    const RenderedState state = rendered_state(raw);
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.native,
              guest_state(state.ms, "Sin canal",
                          R"({"nota":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e\u0026amp;"})"));
    // A script element can only be ended by a tag that starts with '<', so its absence is checked
    // apart from the exact text.
    EXPECT_EQ(state.native.find('<'), std::string::npos);
}

TEST(NativeState, FlagsAndGoogleAvailability) {
    TestServer server([](ServerContext& context) {
        context.eco = false;
        context.shield = false;
        // The state reports only whether a client is present; the exact comparison below also
        // shows that its fields stay out of the page.
        context.google.client = GoogleClientConfig{"123-abc.apps.googleusercontent.com", "secret"};
    });
    const RenderedState state = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.native, R"({"api":303,"channel":"Sin canal","eco":false,"google":true,"identity":{},"ms":)" +
                                std::to_string(state.ms) +
                                R"(,"prefs":{},"shield":false,"user":"","version":500})");
}

// The two flags travel separately: with one on and the other off, each comes out as set, in
// either order of the two.
TEST(NativeState, EcoAndShieldComeOutEachAsSet) {
    const struct {
        bool eco, shield;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("eco ") + (c.eco ? "on" : "off") + ", shield " + (c.shield ? "on" : "off"));
        TestServer server([&c](ServerContext& context) {
            context.eco = c.eco;
            context.shield = c.shield;
        });
        const RenderedState state = rendered_state(server.exchange(server.get_request()));
        ASSERT_TRUE(state.found);
        const std::optional<Json> native = parse_json(state.native);
        ASSERT_TRUE(native && native->is_object()) << state.native;
        EXPECT_EQ((*native)["eco"], Json(c.eco)) << state.native;
        EXPECT_EQ((*native)["shield"], Json(c.shield)) << state.native;
    }
}

TEST(NativeState, StartupMillisecondsFixedAtTheFirstRender) {
    TestServer server([](ServerContext& context) { context.launch_instant = Clock::now() - std::chrono::seconds(3); });
    const RenderedState first = rendered_state(server.exchange(server.get_request()));
    // If the second render measured again, its value would be at least 60 higher and the equality
    // below would fail.
    platform::sleep_ms(60);
    const RenderedState second = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(first.found);
    ASSERT_TRUE(second.found);
    EXPECT_GE(first.ms, 3000u);
    // Together the bounds catch a wrong unit: 3 seconds must give about 3000, not 3 or 3000000.
    EXPECT_LT(first.ms, 60000u);
    EXPECT_EQ(second.ms, first.ms);
}

VaultKey test_key(std::uint8_t seed) {
    std::uint8_t bytes[VaultKey::kSize];
    // Consecutive bytes from seed, wrapping at 256: seed 7 gives 7, 8, 9 and so on. Equal seeds
    // give equal keys, which lets a test seal a vault that the server can open.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    return VaultKey(bytes);
}

TEST(NativeState, SignedInUserWithVault) {
    TestServer server([](ServerContext& context) {
        context.accounts.session.user = "ana";
        context.accounts.session.vault_key = test_key(7);
        ASSERT_TRUE(save_preferences(context.accounts, Json{{"engine", "ddg"}, {"eco", false}}));
    });
    // The guest file is not the signed-in user's.
    ASSERT_TRUE(platform::write_file(server.profile_file("inicio.json"), R"({"guest":true})"));
    const RenderedState state = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.native, R"({"api":303,"channel":"Sin canal","eco":true,"google":false,"identity":{},"ms":)" +
                                std::to_string(state.ms) +
                                R"(,"prefs":{"eco":false,"engine":"ddg"},"shield":true,"user":"ana","version":500})");
}

// A vault that does not open leaves the page served: the signed-in user's settings at their
// defaults and a notice that says so, the damaged file as it was. A sign-in that kept such a
// file aside says that instead.
TEST(NativeState, VaultThatDoesNotOpenGivesDefaultSettingsAndANotice) {
    std::string vault_path;
    TestServer server([&](ServerContext& context) {
        context.accounts.session.user = "ana";
        context.accounts.session.vault_key = test_key(7);
        // Sealed under another key.
        ServerContext other = test_support::guest_context(context.profile().directory());
        other.accounts.session.user = "ana";
        other.accounts.session.vault_key = test_key(99);
        ASSERT_TRUE(save_preferences(other.accounts, Json{{"eco", false}}));
        vault_path = platform::join_path(context.profile().directory(), "user-ana.vault");
    });
    const std::string damaged = platform::read_file(vault_path).value();
    const RenderedState state = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(state.found);
    auto native = parse_json(state.native);
    ASSERT_TRUE(native);
    EXPECT_EQ((*native)["user"], "ana");
    EXPECT_EQ((*native)["prefs"], Json::object());
    EXPECT_EQ((*native)["notice"],
              "No se pudieron leer tus ajustes guardados: ves los de fábrica. El archivo queda guardado aparte cuando "
              "cambies algo o vuelvas a iniciar sesión.");
    EXPECT_EQ(platform::read_file(vault_path).value(), damaged) << "a render changed the vault";
}

#ifndef _WIN32
// A vault the file system will not read (no damage of its own) still ends the request without
// a reply, and "ms" is not fixed by it.
TEST(NativeState, VaultThatCannotBeReadClosesWithoutReply) {
    std::string vault_path, saved;
    TestServer server([&](ServerContext& context) {
        context.accounts.session.user = "ana";
        context.accounts.session.vault_key = test_key(7);
        ASSERT_TRUE(save_preferences(context.accounts, Json{{"eco", true}}));
        vault_path = platform::join_path(context.profile().directory(), "user-ana.vault");
        saved = vault_path + ".saved";
        ASSERT_EQ(::rename(vault_path.c_str(), saved.c_str()), 0);
        // A regular file whose first read fails with EIO, for root as for anyone.
        ASSERT_EQ(::symlink("/proc/self/mem", vault_path.c_str()), 0);
    });
    EXPECT_TRUE(test_support::no_reply(server.exchange(server.get_request())));
    platform::sleep_ms(400);
    ASSERT_EQ(::rename(saved.c_str(), vault_path.c_str()), 0);
    const RenderedState state = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(state.found);
    EXPECT_GE(state.ms, 400u);
    EXPECT_NE(state.native.find(R"("prefs":{"eco":true})"), std::string::npos);
    EXPECT_EQ(state.native.find("notice"), std::string::npos);
}
#endif

TEST(NativeState, ASignInThatKeptTheVaultAsideSaysSo) {
    TestServer server([&](ServerContext& context) {
        context.accounts.session.user = "ana";
        context.accounts.session.vault_key = test_key(7);
        context.accounts.session.vault_kept_aside = true;
    });
    const RenderedState state = rendered_state(server.exchange(server.get_request()));
    ASSERT_TRUE(state.found);
    auto native = parse_json(state.native);
    ASSERT_TRUE(native);
    EXPECT_EQ((*native)["prefs"], Json::object());
    EXPECT_EQ((*native)["notice"],
              "No se pudieron leer tus ajustes anteriores: los guardamos aparte, sin tocarlos, y empezaste con ajustes "
              "nuevos.");
}

}  // namespace
}  // namespace malvora
