#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace malvora {

/// The most output a JSON fetch accepts, in bytes.
inline constexpr std::size_t kCurlMaxOutputBytes = 65536;

/// Runs the system curl (`platform::system_curl_path`) with the fixed arguments ("-q", "--silent",
/// "--fail", "--max-time", "15", "--max-filesize", "65536", "--proto", "=https") followed by
/// `extra_args`, each one argument, without a console window. Its standard input is a pipe that
/// gets all of `input` and is then closed; its standard output is a pipe read to the end; its
/// standard error is the null device. The whole output must be one JSON document with white space
/// around it only. Secrets go in `input`, never in `extra_args`. Fails when there is no curl, on a
/// start, pipe or wait error, a non-zero exit, more than `kCurlMaxOutputBytes` of output (reading
/// stops there and the child is ended), or output that is not one JSON document. Whatever the
/// outcome, curl has ended and been waited for when this returns. Blocks the calling thread only;
/// calls from several threads at once are independent.
Result<Json> curl_fetch_json(const std::vector<std::string>& extra_args, std::string_view input);

/// Runs the system curl with exactly `args` in `working_directory`, without a console window,
/// its standard input and output left as the launcher's own and its standard error
/// `platform::curl_error_output()`, waits for it and returns its exit code (0 meaning
/// success). Fails only when there is no curl or it cannot be started or waited for.
Result<std::uint32_t> curl_download(const std::vector<std::string>& args, const std::string& working_directory);

}  // namespace malvora
