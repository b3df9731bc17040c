/*
 * Releases an owned kernel handle through CloseHandle.
 */
#include "platform/owned_handle.h"

#include "platform/win32/win32.h"

namespace malvora::platform {

// A failed close goes unreported; the result is dropped.
void KernelHandleTraits::close(void* handle) { (void)CloseHandle(static_cast<HANDLE>(handle)); }

}  // namespace malvora::platform
