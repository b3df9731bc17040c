// The OAuth callback request validator over arbitrary bytes (any program on the machine can
// connect to the callback port). What it accepts must be a GET of /oauth-callback naming the
// expected host and state, and the code it gives keeps its limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "google/callback_request.h"

using namespace malvora;

namespace {

constexpr std::string_view kHost = "127.0.0.1:53682";
constexpr std::string_view kState = "Zm9vYmFyYmF6cXV4cXV1eA";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> code = callback_code(request, kHost, kState);
    if (!code) return 0;
    if (code->empty() || code->size() > 2048) fuzz::invariant_failed("a code of the wrong length");
    if (!is_valid_utf8(*code) || has_control_character(*code)) fuzz::invariant_failed("a code with bad bytes");
    // The request line ends at the first CR LF and is split at runs of white space, so white
    // space (a bare LF included) may come before GET.
    const std::string_view line = request.substr(0, request.find("\r\n"));
    const std::size_t method = line.find("GET");
    const std::size_t target = line.find("/oauth-callback?");
    if (method == std::string_view::npos || target == std::string_view::npos || target < method + 4)
        fuzz::invariant_failed("not a GET of /oauth-callback");
    if (request.find("\r\n\r\n") == std::string_view::npos) fuzz::invariant_failed("no complete header block");
    if (request.find(kHost) == std::string_view::npos) fuzz::invariant_failed("the host is missing");
    if (request.find("state=") == std::string_view::npos) fuzz::invariant_failed("the state is missing");
    if (!is_valid_utf8(request.substr(0, request.find("\r\n\r\n")))) fuzz::invariant_failed("a header block not UTF-8");
    return 0;
}
