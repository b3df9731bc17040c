// The strict JSON parse and the settings-file reader over arbitrary bytes. Beyond "no crash":
// whatever parses must come back unchanged through the compact writer, and the settings
// reader must agree with the parse on the files it is given (see below).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "profile/profile_files.h"
#include "profile/settings_file.h"

using namespace malvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> value = parse_json(text);
    if (value) {
        const std::string compact = to_compact_json(*value);
        const std::optional<Json> again = parse_json(compact);
        if (!again) fuzz::invariant_failed("the compact text of a parsed value does not parse");
        if (*again != *value) fuzz::invariant_failed("the compact text reads back as another value");
        if (to_compact_json(*again) != compact) fuzz::invariant_failed("the compact text is not stable");
    }

    // The file round trip costs more than the parse; one input in eight takes it (chosen by
    // its content, so a rerun of the same input does the same).
    if (size > 0 && data[size - 1] % 8 != 0 && size < kMaxSettingsFileBytes - 8) return 0;
    static const std::string path = platform::join_path(fuzz::scratch_directory(), kMachineSettingsFile);
    if (!platform::write_file(path, text)) fuzz::invariant_failed("cannot write the settings file");
    const Json settings = read_json_object(path);
    if (!settings.is_object()) fuzz::invariant_failed("read_json_object gave a non-object");
    const bool expect_value = size <= kMaxSettingsFileBytes && value && value->is_object();
    if (expect_value ? settings != *value : !settings.empty())
        fuzz::invariant_failed("read_json_object disagrees with the parse");
    return 0;
}
