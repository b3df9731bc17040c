/*
 * Checks parse_process_id against a table of texts, covering the accepted forms, the upper limit
 * and near misses such as a trailing line end.
 */
#include "launcher/single_instance.h"

#include <gtest/gtest.h>

namespace malvora {
namespace {

TEST(ParseProcessId, AcceptsOnlyPlainDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> pid;
    };
    // 4294967295 is the largest 32-bit value and 4294967296 is one too many; the long row of nines
    // does not fit even in 64 bits.
    const Case cases[] = {
        {"12345", 12345u},
        {"+12", 12u},
        {"0", 0u},
        {"4294967295", 4294967295u},
        {"0012", 12u},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"12345\n", std::nullopt},
        {"12345\r\n", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"0x1f", std::nullopt},
        {"junk", std::nullopt},
        {"١٢", std::nullopt},  // digits of another script
    };
    // Comparing optionals keeps a parsed 0 distinct from a refused text.
    for (const auto& c : cases) EXPECT_EQ(parse_process_id(c.text), c.pid) << '"' << c.text << '"';
}

}  // namespace
}  // namespace malvora
