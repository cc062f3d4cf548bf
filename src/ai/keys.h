#pragma once
// The cloud providers' API keys in the credential store: their entries, the
// settings page's three operations, and the hand-over of keys between
// accounts at start-up. Keys never go anywhere else.
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "platform/secret_store.h"

namespace vantorell::ai {

// The current service is the program's own identifier; an earlier build
// kept keys under the older one, which is only read, moved and deleted.
std::string current_key_service();
inline constexpr std::string_view kOlderKeyService = "com.vantorell.app";

// "ai-key-{provider}" under `service`; only openai, anthropic, chatgpt and
// gemini have keys ("unknown provider: {provider}").
Result<platform::SecretEntry> api_key_entry(std::string_view service, std::string_view provider);
// "ai-key-{provider}@{owner}" under the current service: a key parked for an
// account (or "unclaimed") while another account's data is active.
Result<platform::SecretEntry> account_api_key_entry(std::string_view provider, std::string_view owner);

// Moves a secret; a missing source is no error. The source is deleted only
// after the target holds the secret.
Fail move_secret(const platform::SecretEntry& source, const platform::SecretEntry& target);

Fail set_api_key(std::string_view provider, std::string_view key);
Result<bool> has_api_key(std::string_view provider);
Fail delete_api_key(std::string_view provider);

// Parks the outgoing owner's keys (previous account id, or "unclaimed") and
// brings back the incoming account's. Every provider is attempted; the first
// failure is returned.
Fail switch_ai_keys(const std::optional<std::string>& previous_owner, std::string_view new_account);

}  // namespace vantorell::ai
