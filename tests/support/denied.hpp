// Lets a test of a denied folder run as root too: root reads, writes and searches any folder
// whatever its permission bits, unless the thread gives up the two capabilities that let it.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace tolvik::testing {

// For its lifetime, the calling thread (only it) is held to permission bits like any other
// user: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave its effective set and come back after.
// A thread that never had them (not root) is unchanged.
class PermissionBitsHold {
 public:
  PermissionBitsHold() {
    if (!get(saved_)) std::abort();
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3];
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) held[i] = saved_[i];
    held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (!set(held)) std::abort();
  }
  ~PermissionBitsHold() { (void)set(saved_); }
  PermissionBitsHold(const PermissionBitsHold&) = delete;
  PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

 private:
  static bool get(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
  }
  static bool set(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }

  __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
};

}  // namespace tolvik::testing
