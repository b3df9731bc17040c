/*
 * Tests the built-in channel address and the rule that canal.txt can only confirm it. Cases are
 * derived from default_channel_address, so they follow whatever address the build was given.
 */
#include "updates/channel.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/e2e.h"

namespace malvora {
namespace {

TEST(Channel, DefaultAddressIsHttpsWithTrailingLineFeed) {
    const std::string_view address = default_channel_address();
    EXPECT_EQ(address.rfind("https://", 0), 0u);
    // Stops the test here when the address is empty, since back() on an empty view is undefined.
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(address.back(), '\n');
    EXPECT_NE(address.find("/inicio.json\n"), std::string_view::npos);
}

TEST(Channel, OnlyTheDefaultAddressConfiguresTheChannel) {
    const std::string address(default_channel_address().substr(0, default_channel_address().size() - 1));
    std::string upper = address;
    upper[8] = static_cast<char>(upper[8] - 'a' + 'A');
    // The last case would match after trimming; only its length, over 4,096 bytes, rules it out.
    const struct {
        const char* name;
        std::optional<std::string> content;  // nothing: no canal.txt
        bool configured;
    } cases[] = {
        {"as shipped", address + "\n", true},
        {"no line end", address, true},
        {"line break and spaces", address + "\r\n   \n", true},
        {"leading white space", " \t\n" + address, true},
        {"missing", std::nullopt, false},
        {"empty", "", false},
        {"white space only", " \n", false},
        {"other https address", "https://example.com/inicio.json\n", false},
        {"other letter case", upper + "\n", false},
        {"longer", address + "x\n", false},
        {"two lines", address + "\n" + address + "\n", false},
        {"plain http", "http://" + address.substr(8) + "\n", false},
        {"past the size bound", std::string(5000, ' ') + address, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps an earlier canal.txt from deciding the "missing"
        // one.
        test_support::TempDir installation;
        if (c.content) {
            ASSERT_TRUE(platform::write_file(installation.file("canal.txt"), *c.content));
        }
        auto configured = configured_channel(installation.path());
        EXPECT_EQ(configured.has_value(), c.configured);
        if (configured) {
            EXPECT_EQ(*configured, address);
        }
    }
}

}  // namespace
}  // namespace malvora
