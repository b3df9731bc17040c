#pragma once

#include <cstdint>
#include <string>

namespace malvora {

/// What went wrong, as far as callers need to tell failures apart.
enum class ErrorKind {
    Os,                ///< an operating-system call failed; `os_code` holds its code
    InvalidData,       ///< content that does not have the required form
    PermissionDenied,  ///< an operation that needs a key or right that is not held
    RandomSource,      ///< the system random source reported failure
    UnexpectedEof,     ///< a stream ended before the expected number of bytes
    Other,
};

/// An error value. `text()` is what the user sees: for an operating-system error the
/// system's message, a space and "(os error N)"; otherwise the message alone.
struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::int64_t os_code = 0;
    std::string message;
    /// What the user can do about it, as one line of the start-up failure box; empty where
    /// the usual advice (reinstall) holds.
    std::string remedy = {};

    static Error os(std::int64_t code, std::string system_message) {
        return Error{ErrorKind::Os, code, std::move(system_message)};
    }
    static Error invalid_data(std::string message) { return Error{ErrorKind::InvalidData, 0, std::move(message)}; }
    static Error permission_denied(std::string message) {
        return Error{ErrorKind::PermissionDenied, 0, std::move(message)};
    }
    static Error random_source(std::string message) { return Error{ErrorKind::RandomSource, 0, std::move(message)}; }
    static Error unexpected_eof(std::string message) { return Error{ErrorKind::UnexpectedEof, 0, std::move(message)}; }
    static Error other(std::string message) { return Error{ErrorKind::Other, 0, std::move(message)}; }

    std::string text() const {
        if (kind == ErrorKind::Os) return message + " (os error " + std::to_string(os_code) + ")";
        return message;
    }
};

}  // namespace malvora
