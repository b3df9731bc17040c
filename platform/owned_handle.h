#pragma once

#include <utility>

// Ownership of one system handle, the same for every kind: a descriptor, a kernel handle, a
// socket, a hash state. Move-only; the handle is closed on destruction and on reset.
namespace malvora::platform {

/// `Traits` says what a handle of one kind is: `Value`, its type; `none()`, the value that
/// stands for no handle; `adopted(value)`, the value to hold for one a system call returned
/// (where the system has two failure values, both become `none()`); `close(value)`, which
/// releases a handle that is not `none()`.
template <typename Traits>
class OwnedHandle {
public:
    using Value = typename Traits::Value;

    OwnedHandle() = default;
    explicit OwnedHandle(Value value) : value_(Traits::adopted(value)) {}
    OwnedHandle(OwnedHandle&& other) noexcept : value_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    bool valid() const { return value_ != Traits::none(); }
    explicit operator bool() const { return valid(); }
    Value get() const { return value_; }

    /// The handle, which the caller now owns; this holds none.
    Value release() { return std::exchange(value_, Traits::none()); }

    /// Closes the handle held, if any, and holds `value` instead.
    void reset(Value value = Traits::none()) {
        const Value old = std::exchange(value_, Traits::adopted(value));
        if (old != Traits::none()) Traits::close(old);
    }

private:
    Value value_ = Traits::none();
};

/// A POSIX file descriptor; -1 is none.
struct DescriptorTraits {
    using Value = int;
    static constexpr int none() { return -1; }
    static constexpr int adopted(int fd) { return fd; }
    static void close(int fd);
};
using OwnedDescriptor = OwnedHandle<DescriptorTraits>;

/// A Windows kernel handle, as the void pointer it is; both the null handle and
/// INVALID_HANDLE_VALUE (the two failure values the system's functions return) are none.
struct KernelHandleTraits {
    using Value = void*;
    static constexpr void* none() { return nullptr; }
    static void* adopted(void* handle) { return handle == reinterpret_cast<void*>(-1) ? nullptr : handle; }
    static void close(void* handle);
};
using OwnedKernelHandle = OwnedHandle<KernelHandleTraits>;

}  // namespace malvora::platform
