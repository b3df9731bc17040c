#include "base/json.h"

#include <gtest/gtest.h>

namespace malvora {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Texts holding NUL bytes: a C string literal would stop at the first one, so these are built
// with explicit lengths.
std::string bytes(const char* data, std::size_t size) { return std::string(data, size); }
const std::string kShieldOffThenNulJunk = bytes("{\"shield\":false}\0junk", 21);

TEST(ParseJson, AcceptsAndRefusesByTheStrictRules) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{\"a\":1} \n", true},
        {"[1,2]", true},
        {"\"caf\xC3\xA9\"", true},
        {"\xEF\xBB\xBF{}", false},          // byte-order mark
        {"{\"a\":\"\xC3\"}", false},         // truncated UTF-8 in a string
        {"{\"a\":\"\xED\xA0\x80\"}", false}, // encoded surrogate
        {"{} {}", false},
        {"{}x", false},
        {"", false},
        {"\f{}", false},                     // form feed is not JSON white space
        {"{'a':1}", false},
        {nested(127), true},
        {nested(128), false},
        {"[\"[[[[\"]", true},                // brackets inside strings do not nest
        {kShieldOffThenNulJunk, false},      // a NUL is not the end of the text
        {bytes("{}\0", 3), false},
        {bytes("\0{}", 3), false},
        {bytes("{\"a\":\"x\0y\"}", 11), false}, // raw NUL inside a string
        {bytes("{\"a\":\"x\\u0000y\"}", 16), true}, // the escaped form is a valid string
        // An escaped quote does not end the string: the brackets after it still count.
        {"[\"\\\"\"," + nested(128) + "]", false},
        {"[\"\\\"\"," + nested(126) + "]", true},
        // Escaped quotes and backslashes inside strings, with brackets around and within them.
        {R"({"a":"\"[[[[{{{{","b":["\\\"]]]]}}}}\\",[["x\"y"]]]})", true},
        {"[\"\\\\\"," + nested(126) + "]", true},   // an escaped backslash, then the string ends
        {"[\"\\\\\"," + nested(127) + "]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_json(c.text).has_value(), c.accepted) << testing::PrintToString(c.text);
}

TEST(ParseJson, RepeatedKeyKeepsLastValue) {
    auto value = parse_json(R"({"eco":false,"eco":true})");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["eco"], true);
}

TEST(CompactJson, SortsKeysAndKeepsUtf8) {
    auto value = parse_json(R"({ "b" : [1, 2.5, null], "a": {"z":true,"y":"ñ"} })");
    ASSERT_TRUE(value);
    EXPECT_EQ(to_compact_json(*value), "{\"a\":{\"y\":\"ñ\",\"z\":true},\"b\":[1,2.5,null]}");
}

}  // namespace
}  // namespace malvora
