#include "platform/owned_handle.h"

#include <unistd.h>

namespace malvora::platform {

// A failed close(2) still releases the descriptor on Linux; nothing is left to retry.
void DescriptorTraits::close(int fd) { (void)::close(fd); }

}  // namespace malvora::platform
