#pragma once

#include <string>
#include <string_view>

// The files the program keeps in the profile directory, by name; `Profile` (profile/profile.h)
// gives their paths. The account files, named after their user, are built in
// accounts/file_store.h.
namespace malvora {

/// The guest's preferences.
inline constexpr std::string_view kSettingsFile = "inicio.json";
/// The launcher's two start-up settings (eco, shield), written by the home server for the
/// next start.
inline constexpr std::string_view kMachineSettingsFile = "machine.json";
/// The running engine's process id, by which a second launcher finds its window.
inline constexpr std::string_view kEngineProcessFile = "ventana";
/// The engine's own profile folder, handed to it at launch.
inline constexpr std::string_view kEngineProfileFolder = "chromium";
/// The latest channel status, read by the page renderer.
inline constexpr std::string_view kChannelStatusFile = "estado.txt";
/// The accepted page document, replaced only by the rename of a verified newer download.
inline constexpr std::string_view kStoredPageFile = "portada.json";
/// The name from which each check of the update channel makes a fresh one for curl's output
/// (update.<16 hex digits>.part); earlier versions used it as it stands.
inline constexpr std::string_view kDownloadFile = "update.part";
/// The file whose lock a register holds while it checks and takes the name, so that
/// registers of one profile take turns across servers and processes.
inline constexpr std::string_view kRegisterLockFile = "accounts.lock";

}  // namespace malvora
