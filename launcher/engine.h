#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/process.h"
#include "profile/profile.h"

namespace malvora {

/// The engine start: <install>/chromium/MalvoraWeb(.exe) in its own folder, with exactly
/// --malvora-home=<home URL>, --malvora-profile=<profile>/chromium and --malvora-filter=0|1.
platform::ProcessSpec engine_command(const std::string& installation_directory, const Profile& profile,
                                     const std::string& home_url, bool shield);

/// Creates the engine profile directory, starts the engine and lets it bring its own window to
/// the front (the launcher is in the foreground; a refusal changes nothing else).
Result<platform::Process> launch_engine(const std::string& installation_directory, const Profile& profile,
                                        const std::string& home_url, bool shield);

/// Writes the engine's process id, digits only, to <profile>/ventana. Errors are dropped.
void record_engine_process(const Profile& profile, const platform::Process& engine);

/// Blocks until the engine ends and returns its exit code.
Result<std::uint32_t> wait_engine(platform::Process& engine);

/// "Chromium terminó con exit code: N." (N in hexadecimal with 0x when the top bit is set).
Error engine_exit_error(std::uint32_t exit_code);

}  // namespace malvora
