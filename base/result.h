/*
 * Lets a function return either its result or an Error through one object, since both constructors
 * convert implicitly. Callers test ok() or the bool conversion before reading, and [[nodiscard]]
 * makes a compiler warn when an outcome is dropped.
 */
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "base/error.h"

namespace malvora {

/// Either a value of type T or an Error. `Result<void>` carries only success or an Error.
template <class T>
class [[nodiscard]] Result {
public:
    // The index picks the alternative by position, so no conversion between T and Error can select
    // the wrong one.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Only for a failed result: std::get throws std::bad_variant_access when a value is held.
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Requires !ok(): dereferencing an empty optional is undefined and does not throw.
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace malvora
