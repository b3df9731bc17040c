#pragma once

#include <string_view>

// The channel status texts written to estado.txt, word for word, without a line end.
namespace malvora::channel_status {

/// The channel's document verified; it was installed if newer.
inline constexpr std::string_view kVerified = "Canal verificado";
/// A document was downloaded but failed a check.
inline constexpr std::string_view kRejected = "Actualizaci\xC3\xB3n rechazada";
/// curl ended with a non-zero exit code.
inline constexpr std::string_view kNoConnection = "Sin conexi\xC3\xB3n al canal";
/// curl could not be run, the rename failed, or the update thread could not be started.
inline constexpr std::string_view kCheckFailed = "No se pudo comprobar";
/// canal.txt does not configure the channel; no check runs.
inline constexpr std::string_view kNotConfigured = "Canal sin configurar";
/// Written at the start of every check; ends with U+2026.
inline constexpr std::string_view kChecking = "Buscando novedades\xE2\x80\xA6";

}  // namespace malvora::channel_status
