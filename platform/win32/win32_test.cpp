// The Windows layer's own conversions: UTF-8 to and from UTF-16, and the system's messages
// for its error codes.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace malvora::platform {
namespace {

using win32::to_utf16;
using win32::to_utf8;

TEST(Win32Text, Utf8ToUtf16ReplacesEachIllFormedSubpart) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    const Case cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xC3\xA9\xE2\x82\xAC", L"\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},                      // outside the BMP: a surrogate pair
        {"a\x80z", L"a\xFFFDz"},                                     // stray continuation byte
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                               // overlong '/'
        {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},                     // overlong, three bytes
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},                     // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},           // past U+10FFFF
        {"\xE2\x82z", L"\xFFFDz"},                                   // truncated, then ASCII
        {"\xF0\x9F\x98", L"\xFFFD"},                                 // truncated at the end
        {"\xFF\xFE", L"\xFFFD\xFFFD"},                               // never valid
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(Win32Text, Utf16ToUtf8ReplacesUnpairedSurrogates) {
    struct Case {
        std::wstring utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {L"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {L"x\xD800y", "x\xEF\xBF\xBDy"},                            // high surrogate alone
        {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // pair in the wrong order
        {L"\xD83D", "\xEF\xBF\xBD"},                                 // cut off at the end
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf8(c.utf16), c.utf8);
}

TEST(Win32Error, CarriesTheSystemMessageWithoutItsLineEnd) {
    const Error error = win32::os_error(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(error.kind, ErrorKind::Os);
    EXPECT_EQ(error.os_code, 2);
    ASSERT_FALSE(error.message.empty());
    EXPECT_EQ(error.message.find_last_of("\r\n"), std::string::npos) << error.message;
    EXPECT_NE(error.message.back(), ' ');
    EXPECT_EQ(error.text(), error.message + " (os error 2)");
    // A code without a message still names itself.
    EXPECT_EQ(win32::os_error(0xDEAD).text().substr(win32::os_error(0xDEAD).message.size()), " (os error 57005)");
}

}  // namespace
}  // namespace malvora::platform
