#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace malvora {

/// The system curl: `SystemRoot` joined with "System32/curl.exe" when that variable is set.
/// On Windows an unset `SystemRoot` gives the relative "System32/curl.exe"; elsewhere it gives
/// /usr/bin/curl. Worked out again for every call.
std::string system_curl_path();

/// Runs curl with the fixed arguments ("-q", "--silent", "--fail", "--max-time", "15",
/// "--max-filesize", "65536", "--proto", "=https") followed by `extra_args`, writes `input`
/// to its standard input and parses its standard output as one JSON document. Secrets go in
/// `input`, never in `extra_args`. Fails on a start or pipe error, a non-zero exit, more than
/// 65,536 bytes of output (the child is ended) or output that is not one JSON document.
Result<Json> curl_fetch_json(const std::vector<std::string>& extra_args, std::string_view input);

/// Runs curl with exactly `args` in `working_directory`, its standard streams left as the
/// launcher's own, and returns its exit code once it has ended.
Result<std::uint32_t> curl_download(const std::vector<std::string>& args, const std::string& working_directory);

}  // namespace malvora
