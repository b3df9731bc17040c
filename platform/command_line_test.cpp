/*
 * Compares the command line built for one fixed program path with the exact string expected for
 * each argument list.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace malvora::platform {
namespace {

TEST(CommandLine, QuotesByTheWindowsConvention) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // In the row with a backslash before an inner quote, 1 * 2 + 1 = 3 backslashes precede that
    // quote, and without a space or tab no outer quotes appear. The tab row needs ordinary
    // literals, since a raw string would keep the backslash and the t.
    const Case cases[] = {
        {{}, R"("C:\p\e.exe")"},
        {{"plain"}, R"("C:\p\e.exe" plain)"},
        {{""}, R"("C:\p\e.exe" "")"},
        {{"a b"}, R"("C:\p\e.exe" "a b")"},
        {{"tab\there"}, "\"C:\\p\\e.exe\" \"tab\there\""},
        {{R"(C:\dir\)"}, R"("C:\p\e.exe" C:\dir\)"},                 // no quotes: backslashes stay
        {{R"(C:\my dir\)"}, R"("C:\p\e.exe" "C:\my dir\\")"},        // doubled before the closing quote
        {{R"(C:\my dir\\)"}, R"("C:\p\e.exe" "C:\my dir\\\\")"},
        {{R"(say "hi")"}, R"("C:\p\e.exe" "say \"hi\"")"},
        {{R"(a\"b)"}, R"("C:\p\e.exe" a\\\"b)"},
        {{R"(a\b)"}, R"("C:\p\e.exe" a\b)"},
        {{"one", "two three", ""}, R"("C:\p\e.exe" one "two three" "")"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_command_line(R"(C:\p\e.exe)", c.args), c.expected);
}

}  // namespace
}  // namespace malvora::platform
