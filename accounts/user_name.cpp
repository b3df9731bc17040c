#include "accounts/user_name.h"

#include "base/text.h"

namespace malvora {
namespace {

constexpr std::size_t kMinUserNameBytes = 3;
constexpr std::size_t kMaxUserNameBytes = 22;

}  // namespace

std::optional<std::string> validate_user_name(std::string_view name) {
    std::string prepared = ascii_lower(trim_unicode_white_space(name));
    if (prepared.size() < kMinUserNameBytes || prepared.size() > kMaxUserNameBytes) return std::nullopt;
    for (const char c : prepared)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
    return prepared;
}

}  // namespace malvora
