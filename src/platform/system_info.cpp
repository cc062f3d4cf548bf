/*
 * Asks the kernel through uname on each call and falls back to fixed text when that fails.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>

namespace vantorell::platform {

std::string os_text() {
  struct utsname u {};
  if (uname(&u) != 0) return "Linux";
  return std::string("Linux ") + u.release;
}

std::string arch_text() {
  struct utsname u {};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace vantorell::platform
