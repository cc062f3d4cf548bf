#include "ai/keys.h"

#include <array>

#include "platform/utf8.h"
#include "shell/flavour.h"

namespace vantorell::ai {

using platform::SecretEntry;
using platform::secret_store;

namespace {

// The order in which keys change hands at an account switch.
constexpr std::array<std::string_view, 4> kKeyedProviders = {"openai", "anthropic", "chatgpt", "gemini"};

bool has_key_slot(std::string_view provider) {
  for (auto p : kKeyedProviders)
    if (p == provider) return true;
  return false;
}

std::string unknown_provider(std::string_view provider) { return "unknown provider: " + std::string(provider); }

// Which step of a move failed: the caller of an account switch must know
// whether the target holds the secret.
enum class MoveStep { Done, Read, Write, Delete };

struct MoveOutcome {
  MoveStep failed = MoveStep::Done;
  std::string text;
};

MoveOutcome move_entry(const SecretEntry& source, const SecretEntry& target) {
  auto store = secret_store();
  auto read = store->get(source);
  if (read.missing()) return {};
  if (read.failed()) return {MoveStep::Read, read.value};
  auto written = store->set(target, read.value);
  if (written.failed()) return {MoveStep::Write, written.value};
  auto removed = store->remove(source);
  if (removed.failed()) return {MoveStep::Delete, removed.value};
  return {};
}

}  // namespace

std::string current_key_service() { return std::string(shell::kFlavour.identifier); }

Result<SecretEntry> api_key_entry(std::string_view service, std::string_view provider) {
  if (!has_key_slot(provider)) return Result<SecretEntry>::failure(unknown_provider(provider));
  return SecretEntry{std::string(service), "ai-key-" + std::string(provider)};
}

Result<SecretEntry> account_api_key_entry(std::string_view provider, std::string_view owner) {
  return SecretEntry{current_key_service(), "ai-key-" + std::string(provider) + "@" + std::string(owner)};
}

Fail move_secret(const SecretEntry& source, const SecretEntry& target) {
  // A source that could not be deleted still holds the secret beside its
  // new copy; the caller must hear of it, since an account switch relies on
  // the outgoing key being gone.
  MoveOutcome out = move_entry(source, target);
  if (out.failed == MoveStep::Done) return std::nullopt;
  return out.text;
}

Result<std::optional<std::string>> read_api_key(std::string_view provider) {
  using R = Result<std::optional<std::string>>;
  auto current = api_key_entry(current_key_service(), provider);
  if (!current) return R::failure(current.error());
  auto store = secret_store();
  auto read = store->get(*current);
  if (read.ok()) return std::optional<std::string>(std::move(read.value));
  if (read.failed()) return R::failure(read.value);

  auto older = api_key_entry(kOlderKeyService, provider);
  if (!older) return R::failure(older.error());
  auto old_read = store->get(*older);
  if (old_read.missing()) return std::optional<std::string>();
  if (old_read.failed()) return R::failure(old_read.value);
  // An earlier build's key moves to the current service on first use; when
  // the copy cannot be written the old entry stays for the next try.
  auto written = store->set(*current, old_read.value);
  if (written.failed()) return R::failure(written.value);
  (void)store->remove(*older);
  return std::optional<std::string>(std::move(old_read.value));
}

Result<std::optional<std::string>> read_api_key(ProviderKind kind) { return read_api_key(kind_name(kind)); }

Fail set_api_key(std::string_view provider, std::string_view key) {
  const std::string trimmed(platform::utf8::trim(key));
  if (trimmed.empty()) return "API key is empty";
  auto entry = api_key_entry(current_key_service(), provider);
  if (!entry) return entry.error();
  auto written = secret_store()->set(*entry, trimmed);
  if (written.failed()) return written.value;
  return std::nullopt;
}

Result<bool> has_api_key(std::string_view provider) {
  auto key = read_api_key(provider);
  if (!key) return Result<bool>::failure(key.error());
  return key->has_value();
}

Fail delete_api_key(std::string_view provider) {
  auto current = api_key_entry(current_key_service(), provider);
  if (!current) return current.error();
  auto older = api_key_entry(kOlderKeyService, provider);
  if (!older) return older.error();
  auto store = secret_store();
  if (auto r = store->remove(*current); r.failed()) return r.value;
  if (auto r = store->remove(*older); r.failed()) return r.value;
  return std::nullopt;
}

Fail switch_ai_keys(const std::optional<std::string>& previous_owner, std::string_view new_account) {
  const std::string owner = previous_owner.value_or("unclaimed");
  Fail first;
  auto note = [&first](const std::string& text) {
    if (!first) first = text;
  };
  // Every provider is attempted even after a failure, so one store hiccup
  // cannot leave the outgoing account's later keys in use by the incoming
  // account.
  for (auto provider : kKeyedProviders) {
    auto current = api_key_entry(current_key_service(), provider);
    auto parked_out = account_api_key_entry(provider, owner);
    auto parked_in = account_api_key_entry(provider, new_account);
    if (!current || !parked_out || !parked_in) {
      note(!current ? current.error() : !parked_out ? parked_out.error() : parked_in.error());
      continue;
    }
    MoveOutcome out = move_entry(*current, *parked_out);
    if (out.failed == MoveStep::Read || out.failed == MoveStep::Write) {
      // The outgoing key is still only in the current entry: bringing the
      // incoming key over it would destroy it.
      note(out.text);
      continue;
    }
    if (out.failed == MoveStep::Delete) note(out.text);
    MoveOutcome in = move_entry(*parked_in, *current);
    if (in.failed != MoveStep::Done) note(in.text);
  }
  return first;
}

}  // namespace vantorell::ai
