/*
 * Writes each content to one temporary file, reads it back through read_json_object and compares
 * the compact JSON, which drops the padding. A missing path and a directory are tried last.
 */
#include "profile/settings_file.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

using namespace std::string_literals;  // "…"s keeps the NUL bytes inside a literal

TEST(ReadJsonObject, GivesEmptyObjectForAnythingButAnObject) {
    test_support::TempDir dir;
    const std::string path = dir.file("settings.json");
    struct Case {
        // A std::string rather than a char pointer, which would end at the first NUL and lose the
        // bytes after it.
        std::string content;
        std::string expected;
    };
    // The object takes 16 bytes, so 16,368 spaces bring the file to the limit of 16,384, which is
    // still accepted.
    const std::string padded = "{\"shield\":false}" + std::string(16384 - 16, ' ');
    const Case cases[] = {
        {"{\"shield\":false}", "{\"shield\":false}"},
        {padded, "{\"shield\":false}"},          // 16,384 bytes exactly
        {padded + " ", "{}"},                     // one byte more
        {"[false]", "{}"},
        {"false", "{}"},
        {"null", "{}"},
        {"\xEF\xBB\xBF{\"eco\":false}", "{}"},
        {"{\"eco\":", "{}"},
        {"{\"shield\":false}\0junk"s, "{}"},      // anything after the value makes it {}
        {"{\"shield\":false}\0"s, "{}"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::write_file(path, c.content));
        EXPECT_EQ(to_compact_json(read_json_object(path)), c.expected) << c.content.substr(0, 40);
    }
    EXPECT_EQ(to_compact_json(read_json_object(dir.file("missing.json"))), "{}");
    EXPECT_EQ(to_compact_json(read_json_object(dir.path())), "{}");  // a directory
}

}  // namespace
}  // namespace malvora
