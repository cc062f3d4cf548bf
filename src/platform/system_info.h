#pragma once
#include <string>

namespace vantorell::platform {
// "Linux <kernel release>".
std::string os_text();
// The machine's architecture as the kernel names it ("x86_64", "aarch64").
std::string arch_text();
}
