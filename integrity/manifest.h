#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace malvora {

/// The manifest of a correct installation, written at build time: one line per checked file,
/// "<64 lowercase hexadecimal digits of its SHA-256> <path relative to the installation
/// directory, '/' as separator>", each ended by a line feed. Linked into the launcher itself
/// (not into the core library, which the engine programs whose digests it holds link too).
std::string_view integrity_manifest();

/// The size in bytes of each file the manifest lists, in the manifest's order, written at
/// build time beside it.
std::span<const std::uint64_t> integrity_file_sizes();

}  // namespace malvora
