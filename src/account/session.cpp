/*
 * Turns token replies into a session held in memory and, when remembered, in the credential store,
 * and hands out access tokens from it. Sign-ins and refreshes both end in store_session.
 * session_mu guards auth.session and stays held through a refresh, so callers arriving together
 * wait for one renewal instead of each sending the same refresh token.
 */
#include "account/session.h"

#include <chrono>

#include "platform/secret_store.h"
#include "shell/flavour.h"

namespace vantorell::account {
namespace {

class CredentialSessionStore : public SessionStore {
 public:
  Loaded load() override {
    auto got = platform::secret_store()->get(entry());
    if (got.missing()) return {};
    if (got.failed()) return {std::nullopt, got.value};
    // Anything that does not read as a saved session is no session: the next
    // remembered sign-in overwrites it.
    Json j = Json::parse(got.value, nullptr, false);
    // With exceptions off, bad text parses to a discarded value, which is not an object and so
    // ends here too.
    if (!j.is_object()) return {};
    auto token = j.find("refreshToken");
    auto account = j.find("account");
    if (token == j.end() || !token->is_string() || account == j.end()) return {};
    auto a = account_from_json(*account);
    if (a.index() != 0) return {};
    return {Saved{token->get<std::string>(), std::get<0>(a)}, std::nullopt};
  }
  std::optional<std::string> save(const Saved& saved) override {
    Json j = Json::object();
    j["refreshToken"] = saved.refresh_token;
    j["account"] = account_to_json(saved.account);
    auto r = platform::secret_store()->set(entry(), j.dump());
    if (r.failed()) return r.value;
    return std::nullopt;
  }
  std::optional<std::string> remove() override {
    auto r = platform::secret_store()->remove(entry());
    if (r.failed()) return r.value;
    return std::nullopt;
  }

 private:
  static platform::SecretEntry entry() { return {std::string(shell::kFlavour.identifier), "account-session"}; }
};

AccountError keychain(const std::string& text) { return account_error("keychain", text); }

}  // namespace

std::shared_ptr<SessionStore> make_credential_session_store() { return std::make_shared<CredentialSessionStore>(); }

std::int64_t unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

AuthResult<Account> store_session(Auth& auth, const Json& reply, bool remember) {
  auto decoded = tokens_from_json(reply);
  if (decoded.index() != 0) return account_error("server", std::get<1>(decoded));
  Tokens& t = std::get<0>(decoded);
  std::int64_t now = unix_now();
  // An absolute expiry wins; otherwise the lifetime counts from now, one hour when the reply gives
  // none. At 1000 with expires_in 600 the session expires at 1600.
  std::int64_t expiry = t.expires_at ? static_cast<std::int64_t>(*t.expires_at)
                                     : now + static_cast<std::int64_t>(t.expires_in.value_or(3600));
  // The store first: a session it refused must not be taken into memory.
  auto failed = remember ? auth.store->save(Saved{t.refresh_token, t.account}) : auth.store->remove();
  // On failure the session already in memory stays as it was. Without remember the store was
  // cleared, so an earlier saved session cannot come back at the next start.
  if (failed) return keychain(*failed);
  auth.session = Session{t.access_token, t.refresh_token, t.account, expiry, remember};
  return t.account;
}

AuthResult<Account> refresh_session(Auth& auth, const std::string& refresh_token) {
  // refresh_token may refer into auth.session, so it is copied into the body before that session
  // is replaced or reset.
  Json body = {{"refresh_token", refresh_token}};
  auto r = auth_call(auth, "token?grant_type=refresh_token", body);
  if (r.ok()) {
    // A session restored from the store was saved because the user chose to
    // stay signed in.
    bool remember = auth.session ? auth.session->remember : true;
    return store_session(auth, r.value(), remember);
  }
  // Only this code ends the session; after any other error, such as a lost connection, it is kept
  // and a later call can try again.
  if (r.error().code == "signedOut") {
    auth.session.reset();
    if (auto failed = auth.store->remove()) return keychain(*failed);
  }
  return r.error();
}

AuthResult<Account> complete_sign_in(Auth& auth, std::string_view endpoint, const Json& body, bool remember) {
  auto r = auth_call(auth, endpoint, body);
  if (!r.ok()) return r.error();
  // Locked only once the reply is here, so a slow sign-in does not hold up callers that need a
  // token.
  std::lock_guard lock(auth.session_mu);
  return store_session(auth, r.value(), remember);
}

AuthResult<std::string> access_token(Auth& auth) {
  std::lock_guard lock(auth.session_mu);
  if (auth.session) {
    // The minute's margin keeps a token from expiring on its way: with expiry at 1000 it is handed
    // out up to 939 and refreshed from 940.
    if (unix_now() + 60 < auth.session->expires_at) return auth.session->access_token;
    auto r = refresh_session(auth, auth.session->refresh_token);
    if (!r.ok()) return r.error();
    return auth.session->access_token;
  }
  auto loaded = auth.store->load();
  if (loaded.error) return keychain(*loaded.error);
  if (!loaded.saved) return account_error("signedOut", "Not signed in.");
  auto r = refresh_session(auth, loaded.saved->refresh_token);
  if (!r.ok()) return r.error();
  return auth.session->access_token;
}

AuthResult<AuthReply> call_edge_function(Auth& auth, std::string_view name, const Json& body) {
  // The lock is released when this returns, so edge function calls can run side by side.
  auto token = access_token(auth);
  if (!token.ok()) return token.error();
  return auth_request(auth, body, "functions/v1/" + std::string(name), Method::Post, token.value());
}

std::optional<AccountError> server_sign_out(Auth& auth) {
  std::lock_guard lock(auth.session_mu);
  std::optional<Session> was = std::move(auth.session);
  // A moved-from optional still holds a value, so without the reset a hollow session would look
  // signed in.
  auth.session.reset();
  // Best effort: an offline sign-out still signs out on this computer.
  if (was && unix_now() < was->expires_at) (void)auth_call(auth, "logout?scope=local", Json::object(), false, was->access_token);
  // A store failure is reported, but the session in memory is already gone.
  if (auto failed = auth.store->remove()) return keychain(*failed);
  return std::nullopt;
}

std::optional<std::string> current_account_id(Auth& auth) {
  {
    std::lock_guard lock(auth.session_mu);
    if (auth.session) return auth.session->account.id;
  }
  // A failed load gives no id, just as an empty store does.
  auto loaded = auth.store->load();
  if (loaded.saved) return loaded.saved->account.id;
  return std::nullopt;
}

}  // namespace vantorell::account
