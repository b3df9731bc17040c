/*
 * Runs validate_email over one table of addresses with the expected verdict for each, printing the
 * address when a verdict differs. Limits are tested in pairs, the longest accepted form beside one
 * that is a byte longer.
 */
#include "base/email_address.h"

#include <gtest/gtest.h>

#include <string>

namespace malvora {
namespace {

TEST(EmailAddress, SyntaxRule) {
    // The longest label allowed; with one more 'd' it has 64 bytes and is refused.
    const std::string label63(63, 'd');
    struct Case {
        std::string address;
        bool valid;
    };
    // In the last pair, "a@" gives 2 bytes, three labels 189, three dots 3 and the final label 60,
    // which makes 254. With 61 it is 255, and as every label is still within 63, only the total
    // length can refuse it.
    const Case cases[] = {
        {"ana@example.org", true},
        {"Ana.Maria@Example.ORG", true},  // case is kept, not judged
        {"a@b.c", true},
        {"x!#$%&'*+-/=?^_`{|}~y@example.org", true},
        {"ana@sub-domain.example.org", true},
        {"ana@123.example", true},
        {".ana@example.org", false},
        {"ana.@example.org", false},
        {"an..a@example.org", false},
        {"@example.org", false},
        {"ana@", false},
        {"ana", false},
        {"ana@localhost", false},
        {"ana@-example.org", false},
        {"ana@example-.org", false},
        {"ana@example..org", false},
        {"ana@example.org.", false},
        {"ana@.example.org", false},
        {"ana@ex@ample.org", false},
        {"ana@exa_mple.org", false},
        {"an a@example.org", false},
        {"ana(x)@example.org", false},
        {"ana@[127.0.0.1]", false},
        {"añа@example.org", false},
        {"ana@exámple.org", false},
        {std::string(64, 'l') + "@example.org", true},
        {std::string(65, 'l') + "@example.org", false},
        {"ana@" + label63 + ".org", true},
        {"ana@" + label63 + "d.org", false},
        // 254 bytes pass, 255 fail: "a@" + labels joined by dots.
        {"a@" + label63 + "." + label63 + "." + label63 + "." + std::string(60, 'e'), true},
        {"a@" + label63 + "." + label63 + "." + label63 + "." + std::string(61, 'e'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_email(c.address), c.valid) << c.address;
}

}  // namespace
}  // namespace malvora
