#include "base/email_address.h"

#include <cstddef>

namespace malvora {

namespace {

// The longest local part and the longest domain label, in bytes, and the longest address a
// mail path carries (a path of 256 bytes less its angle brackets).
constexpr std::size_t kMaxLocalPartBytes = 64;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::size_t kMaxAddressBytes = 254;

// Explicit ranges keep the answer independent of the locale, unlike std::isalnum.
bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_local_part_byte(char c) {
    constexpr std::string_view kSpecials = ".!#$%&'*+-/=?^_`{|}~";
    return is_letter_or_digit(c) || kSpecials.find(c) != std::string_view::npos;
}

bool valid_local_part(std::string_view local) {
    if (local.empty() || local.size() > kMaxLocalPartBytes) return false;
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
    for (const char c : local)
        if (!is_local_part_byte(c)) return false;
    return true;
}

bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
        if (!is_letter_or_digit(c) && c != '-') return false;
    return true;
}

bool valid_domain(std::string_view domain) {
    if (domain.find('.') == std::string_view::npos) return false;
    // An empty piece at either end or between two dots is a label too, and fails.
    for (;;) {
        // Without a further dot, substr(0, npos) takes all that remains, so the last label is
        // checked before the loop returns.
        const std::size_t dot = domain.find('.');
        if (!valid_label(domain.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        domain.remove_prefix(dot + 1);
    }
}

}  // namespace

bool validate_email(std::string_view address) {
    if (address.size() > kMaxAddressBytes) return false;
    for (const char c : address)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos) return false;
    return valid_local_part(address.substr(0, at)) && valid_domain(address.substr(at + 1));
}

}  // namespace malvora
