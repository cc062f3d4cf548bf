#pragma once
// Whether the configured provider can be used: the quick server check and
// the timed one-word test prompt of the settings page.
#include <cstdint>

#include "ai/provider.h"

namespace vantorell::ai {

// Local servers only: the configured model is among {base}/models.
Fail list_models(const ProviderConfig& config);
// Null on success.
Fail check_ai_server(const ProviderConfig& config);
// Milliseconds the test prompt took.
Result<uint64_t> test_ai_connection(const ProviderConfig& config);

}  // namespace vantorell::ai
