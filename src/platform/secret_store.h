#pragma once
// The credential store: secrets addressed by a service and an entry name,
// kept by the desktop's Secret Service (never in a file). Tests can swap in
// an in-memory store.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vantorell::platform {

struct SecretEntry {
  std::string service;
  std::string name;
  bool operator==(const SecretEntry&) const = default;
  auto operator<=>(const SecretEntry&) const = default;
};

// What an access to the store came to. A missing entry is its own state and
// never an error.
struct StoreReply {
  enum class State { Ok, Missing, Failed };
  State state = State::Ok;
  std::string value;  // the secret (get + Ok) or the error text (Failed)

  bool ok() const { return state == State::Ok; }
  bool missing() const { return state == State::Missing; }
  bool failed() const { return state == State::Failed; }
  static StoreReply found(std::string secret) { return {State::Ok, std::move(secret)}; }
  static StoreReply done() { return {State::Ok, {}}; }
  static StoreReply none() { return {State::Missing, {}}; }
  static StoreReply failure(std::string text) { return {State::Failed, std::move(text)}; }
};

// The store's own failure texts.
std::string storage_failure(std::string_view detail);    // "Platform secure storage failure: …"
std::string storage_no_access(std::string_view detail);  // "Couldn't access platform secure storage: …"
// Secrets are limited to 2,560 bytes in UTF-16, the limit of the store the
// program was first written for; every backend keeps it so keys behave alike.
inline constexpr size_t kSecretUtf16Limit = 2560;
inline constexpr std::string_view kSecretTooLong =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Ok with the secret, Missing, or Failed with the store's text.
  StoreReply get(const SecretEntry& entry);
  // Ok (replacing what the entry held) or Failed.
  StoreReply set(const SecretEntry& entry, std::string_view secret);
  // Ok when deleted, Missing when there was nothing, or Failed.
  StoreReply remove(const SecretEntry& entry);

 protected:
  virtual StoreReply do_get(const SecretEntry& entry) = 0;
  virtual StoreReply do_set(const SecretEntry& entry, std::string_view secret) = 0;
  virtual StoreReply do_remove(const SecretEntry& entry) = 0;
};

// The desktop's Secret Service through libsecret (attributes service and
// account = entry name).
std::shared_ptr<SecretStore> make_libsecret_store();

// Secrets in this process only. Tests can make single operations fail.
class MemorySecretStore : public SecretStore {
 public:
  enum class Op { Get, Set, Remove };
  void fail(Op op, const SecretEntry& entry, std::string text = "Platform secure storage failure: test");
  void clear_failures();
  // Everything stored, for tests to look at.
  std::map<SecretEntry, std::string> contents() const;

 protected:
  StoreReply do_get(const SecretEntry& entry) override;
  StoreReply do_set(const SecretEntry& entry, std::string_view secret) override;
  StoreReply do_remove(const SecretEntry& entry) override;

 private:
  std::optional<std::string> failure_for(Op op, const SecretEntry& entry) const;
  mutable std::mutex mu_;
  std::map<SecretEntry, std::string> secrets_;
  std::map<std::pair<Op, SecretEntry>, std::string> failures_;
};

// The process's store: libsecret, unless start-up or a test put another in
// its place.
std::shared_ptr<SecretStore> secret_store();
// Replaces the process's store (tests); returns the one it replaced.
std::shared_ptr<SecretStore> replace_secret_store(std::shared_ptr<SecretStore> store);
// At start-up, before any secret is read: one in-memory store for the
// process when VANTORELL_SECRET_STORE=memory and the build allows it
// (`memory_allowed`: the test flavour alone).
void choose_secret_store(bool memory_allowed);

}  // namespace vantorell::platform
