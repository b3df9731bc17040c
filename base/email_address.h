#pragma once

#include <string_view>

namespace malvora {

/// The one e-mail syntax rule of every address an identity record can hold, in bytes: at most
/// 254, ASCII only; a local part before the first '@' of 1 to 64 letters, digits and
/// .!#$%&'*+-/=?^_`{|}~ that neither starts nor ends with '.' nor holds ".."; a domain after it
/// with at least one '.', every dot-separated label 1 to 63 letters, digits and '-', not
/// starting or ending with '-'. Nothing else (no address literals, no case folding).
bool validate_email(std::string_view address);

}  // namespace malvora
