#pragma once

#include <string>
#include <string_view>

namespace malvora {

/// Overwrites every byte `text` holds, its unused capacity included, with zeros and empties
/// it. For working copies of secrets (client secret, code, verifier, access token, state).
void wipe_secret(std::string& text);

/// Wipes the string it watches when the scope ends, whatever way it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : text_(text) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { wipe_secret(text_); }

private:
    std::string& text_;
};

/// Compares two secrets in time that depends only on their lengths.
bool secrets_equal(std::string_view a, std::string_view b);

}  // namespace malvora
