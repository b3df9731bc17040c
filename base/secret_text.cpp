#include "base/secret_text.h"

#include <sodium.h>

namespace malvora {

void wipe_secret(std::string& text) {
    // Growing to the capacity never reallocates and makes the whole buffer addressable, so
    // bytes left behind by earlier, longer contents are cleared as well.
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

bool secrets_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace malvora
