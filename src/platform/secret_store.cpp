/*
 * Keeps secrets behind one interface with two backends, libsecret and a mutex-guarded map, and
 * holds the process-wide choice between them. Calls enter through SecretStore's public methods,
 * which apply the shared size limit, and go on to the backend's do_ methods; the outcome comes
 * back as a StoreReply. secret_store hands out a shared_ptr, so a store in use outlives its
 * replacement. For the same reason choose_secret_store has to run before callers fetch the store:
 * one already fetched keeps its old backend.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>

#include "platform/utf8.h"

namespace vantorell::platform {

std::string storage_failure(std::string_view detail) {
  return "Platform secure storage failure: " + std::string(detail);
}

std::string storage_no_access(std::string_view detail) {
  return "Couldn't access platform secure storage: " + std::string(detail);
}

namespace {

// Bytes the text takes in UTF-16: two per code point below U+10000, four
// above (a surrogate pair). An invalid sequence counts as its U+FFFD.
size_t utf16_bytes(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    const utf8::Step step = utf8::decode(s, i);
    units += step.code_point >= 0x10000 ? 2 : 1;
    i += step.size;
  }
  return units * 2;
}

}  // namespace

StoreReply SecretStore::get(const SecretEntry& entry) { return do_get(entry); }

StoreReply SecretStore::set(const SecretEntry& entry, std::string_view secret) {
  // Checked before dispatch, so the limit holds for both backends and a refused secret leaves the
  // old value in place. 1,280 ASCII characters make exactly 2,560 bytes and pass; one more fails.
  if (utf16_bytes(secret) > kSecretUtf16Limit) return StoreReply::failure(std::string(kSecretTooLong));
  return do_set(entry, secret);
}

StoreReply SecretStore::remove(const SecretEntry& entry) { return do_remove(entry); }

// ---------------------------------------------------------------------------
// libsecret

namespace {

// One static schema serves all calls, so the pointer stays good for the life of the process. The
// entry with a null name ends its attribute list.
const SecretSchema* schema() {
  // The entry name goes in "account", as the store's other clients (the
  // account session) expect; DONT_MATCH_NAME keeps lookups independent of
  // the schema name an older build may have used.
  static const SecretSchema s = {
      "com.vantorell.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Lets unique_ptr release a GError with GLib's own function. unique_ptr skips the deleter for
// null, which g_error_free does not accept.
struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// A Secret Service that is not there, not answering, or locked is "no
// access"; everything else the service reports is a failure of the store.
std::string error_text(const GError* e) {
  const std::string detail = e && e->message ? e->message : "unknown error";
  if (e && (e->domain == G_DBUS_ERROR || e->domain == G_IO_ERROR ||
            (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED)))
    return storage_no_access(detail);
  return storage_failure(detail);
}

class LibsecretStore final : public SecretStore {
 protected:
  StoreReply do_get(const SecretEntry& entry) override {
    GError* raw = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &raw, "service", entry.service.c_str(), "account",
                                                entry.name.c_str(), nullptr);
    ErrorPtr err(raw);
    // The error has to be looked at first: libsecret returns null both on failure and for a
    // missing entry, so only after this check does null mean Missing.
    if (err) return StoreReply::failure(error_text(err.get()));
    if (!secret) return StoreReply::none();
    // Copied before the free, because secret_password_free wipes the buffer as it releases it.
    std::string value(secret);
    secret_password_free(secret);
    return StoreReply::found(std::move(value));
  }

  StoreReply do_set(const SecretEntry& entry, std::string_view secret) override {
    GError* raw = nullptr;
    // The label is what keyring programs display. Lookups go by the two attributes, so its form
    // does not affect finding an entry.
    const std::string label = entry.name + "." + entry.service;
    // A string_view need not end in a null character, and libsecret takes a C string.
    const std::string text(secret);
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                                 nullptr, &raw, "service", entry.service.c_str(), "account",
                                                 entry.name.c_str(), nullptr);
    ErrorPtr err(raw);
    if (err) return StoreReply::failure(error_text(err.get()));
    if (!stored) return StoreReply::failure(storage_failure("the secret was not stored"));
    return StoreReply::done();
  }

  StoreReply do_remove(const SecretEntry& entry) override {
    GError* raw = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &raw, "service", entry.service.c_str(), "account",
                                                  entry.name.c_str(), nullptr);
    ErrorPtr err(raw);
    if (err) return StoreReply::failure(error_text(err.get()));
    // False without an error means that nothing matched, which is Missing and not a failure.
    return removed ? StoreReply::done() : StoreReply::none();
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store() { return std::make_shared<LibsecretStore>(); }

// ---------------------------------------------------------------------------
// In memory

void MemorySecretStore::fail(Op op, const SecretEntry& entry, std::string text) {
  std::lock_guard lock(mu_);
  // Stays in force until clear_failures and applies to this operation and entry alone: a failing
  // Set leaves Get working. A second call for the same pair replaces the text.
  failures_[{op, entry}] = std::move(text);
}

void MemorySecretStore::clear_failures() {
  std::lock_guard lock(mu_);
  failures_.clear();
}

std::map<SecretEntry, std::string> MemorySecretStore::contents() const {
  // The map is copied under the lock, so the caller can read the result while other threads go on
  // storing.
  std::lock_guard lock(mu_);
  return secrets_;
}

std::optional<std::string> MemorySecretStore::failure_for(Op op, const SecretEntry& entry) const {
  // Takes no lock: the callers already hold mu_, and a std::mutex must not be locked twice by one
  // thread.
  auto it = failures_.find({op, entry});
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

StoreReply MemorySecretStore::do_get(const SecretEntry& entry) {
  std::lock_guard lock(mu_);
  if (auto f = failure_for(Op::Get, entry)) return StoreReply::failure(*f);
  auto it = secrets_.find(entry);
  if (it == secrets_.end()) return StoreReply::none();
  return StoreReply::found(it->second);
}

StoreReply MemorySecretStore::do_set(const SecretEntry& entry, std::string_view secret) {
  std::lock_guard lock(mu_);
  // Looked up before the map is touched, so an injected failure leaves the old secret as it was.
  if (auto f = failure_for(Op::Set, entry)) return StoreReply::failure(*f);
  secrets_[entry] = std::string(secret);
  return StoreReply::done();
}

StoreReply MemorySecretStore::do_remove(const SecretEntry& entry) {
  std::lock_guard lock(mu_);
  if (auto f = failure_for(Op::Remove, entry)) return StoreReply::failure(*f);
  // erase returns the number of keys removed, 0 or 1, which tells Missing from Ok.
  return secrets_.erase(entry) ? StoreReply::done() : StoreReply::none();
}

// ---------------------------------------------------------------------------
// The process's store

namespace {

// Guards the pointer held by current_store, not the store behind it; calls on a store run outside
// this lock.
std::mutex g_store_mu;

// Built on first use and returned by reference, so a replacement writes to the same slot. Callers
// must hold g_store_mu.
std::shared_ptr<SecretStore>& current_store() {
  static std::shared_ptr<SecretStore> store = make_libsecret_store();
  return store;
}

}  // namespace

std::shared_ptr<SecretStore> secret_store() {
  std::lock_guard lock(g_store_mu);
  return current_store();
}

std::shared_ptr<SecretStore> replace_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(g_store_mu);
  // Handed back so that a test can restore it, and so that a last reference is not destroyed while
  // the lock is held.
  auto previous = std::move(current_store());
  current_store() = std::move(store);
  return previous;
}

void choose_secret_store(bool memory_allowed) {
  // Only a test build may keep secrets in memory: a production build must
  // never silently lose a trader's keys at exit.
  if (!memory_allowed) return;
  const char* v = std::getenv("VANTORELL_SECRET_STORE");
  // The match is exact: an unset variable or "Memory" leaves the current store in place.
  if (v && std::string_view(v) == "memory") replace_secret_store(std::make_shared<MemorySecretStore>());
}

}  // namespace vantorell::platform
