/*
 * Turns page arguments into calls on the account service and the results into replies. Sign-in and
 * e-mail verification go through complete_sign_in; sign-up and password reset call the service
 * first, then take session_mu and store the session themselves. The session lives in the one Auth
 * object, and account deletion also records there the id that the later erase of local data
 * checks. Failures are replied as AccountError JSON, and commands with nothing to return reply
 * null.
 */
#include "account/commands.h"

#include <iostream>

#include "account/session.h"
#include "platform/utf8.h"

namespace vantorell::account {
namespace {

Auth& auth_of(Context& ctx) { return *ctx.app.try_state<Auth>(); }

Outcome fail(const AccountError& e) { return Outcome::failure_value(account_error_to_json(e)); }

Outcome account_reply(const AuthResult<Account>& r) {
  if (!r.ok()) return fail(r.error());
  return Outcome::success(account_to_json(r.value()));
}

Outcome null_reply(const AuthResult<Json>& r) {
  if (!r.ok()) return fail(r.error());
  return Outcome::success(nullptr);
}

std::string trimmed(const std::string& s) { return std::string(platform::utf8::trim(s)); }

// Outcomes of a refresh that auth_session hides: an offline start still
// opens the journal of the account it knows.
Json session_after_refresh(const AuthResult<Account>& r, const Account& known) {
  if (r.ok()) return account_to_json(r.value());
  // Only "signedOut" clears the page's account; any other error code keeps the known one.
  if (r.error().code == "signedOut") return nullptr;
  return account_to_json(known);
}

}  // namespace

Outcome auth_session(Context& ctx, const Args&) {
  Auth& auth = auth_of(ctx);
  std::lock_guard lock(auth.session_mu);
  if (auth.session) {
    // A token with 60 seconds or less left counts as expiring: with expires_at 1000 the account is
    // served directly at 939 and the token refreshed from 940 on.
    if (unix_now() + 60 < auth.session->expires_at) return Outcome::success(account_to_json(auth.session->account));
    // Copied first, because refresh_session works on auth and the reply must not depend on what it
    // leaves in the session.
    Account known = auth.session->account;
    return Outcome::success(session_after_refresh(refresh_session(auth, auth.session->refresh_token), known));
  }
  // Reached only with no session in memory; the store is then the one source of a refresh token.
  auto loaded = auth.store->load();
  if (loaded.error) return fail(account_error("keychain", *loaded.error));
  if (!loaded.saved) return Outcome::success(nullptr);
  return Outcome::success(session_after_refresh(refresh_session(auth, loaded.saved->refresh_token), loaded.saved->account));
}

Outcome auth_sign_in(Context& ctx, const Args& args) {
  // The address is trimmed but the password is sent as typed, since spaces may belong to it.
  Json body = {{"email", trimmed(args.text(0))}, {"password", args.text(1)}};
  return account_reply(complete_sign_in(auth_of(ctx), "token?grant_type=password", body, args.boolean(2)));
}

Outcome auth_sign_up(Context& ctx, const Args& args) {
  if (!args.boolean(3)) return fail(account_error("termsRequired", "The Terms and Privacy Policy must be accepted."));
  Auth& auth = auth_of(ctx);
  // Any language other than "id" is sent as "en".
  Json data = {{"full_name", trimmed(args.text(0))},
               {"terms_accepted", "true"},
               {"terms_version", kTermsVersion},
               {"language", args.text(4) == "id" ? "id" : "en"}};
  Json body = {{"email", trimmed(args.text(1))}, {"password", args.text(2)}, {"data", data}};
  auto r = auth_call(auth, "signup", body);
  if (!r.ok()) return fail(r.error());
  Json out = Json::object();
  // A reply with an access token is already a session; one without it makes the page ask for the
  // code first.
  if (r.value().is_object() && r.value().contains("access_token")) {
    std::lock_guard lock(auth.session_mu);
    auto stored = store_session(auth, r.value(), true);
    if (!stored.ok()) return fail(stored.error());
    out["needsCode"] = false;
    out["account"] = account_to_json(stored.value());
  } else {
    out["needsCode"] = true;
    out["account"] = nullptr;
  }
  return Outcome::success(out);
}

Outcome auth_verify_email(Context& ctx, const Args& args) {
  Json body = {{"type", "email"}, {"email", trimmed(args.text(0))}, {"token", trimmed(args.text(1))}};
  return account_reply(complete_sign_in(auth_of(ctx), "verify", body, true));
}

Outcome auth_resend_code(Context& ctx, const Args& args) {
  return null_reply(auth_call(auth_of(ctx), "resend", {{"type", "signup"}, {"email", trimmed(args.text(0))}}));
}

Outcome auth_request_password_reset(Context& ctx, const Args& args) {
  return null_reply(auth_call(auth_of(ctx), "recover", {{"email", trimmed(args.text(0))}}));
}

Outcome auth_reset_password(Context& ctx, const Args& args) {
  Auth& auth = auth_of(ctx);
  Json body = {{"type", "recovery"}, {"email", trimmed(args.text(0))}, {"token", trimmed(args.text(1))}};
  auto verified = auth_call(auth, "verify", body);
  if (!verified.ok()) return fail(verified.error());
  // Locked only after the verify request, then held through the password change, so the token read
  // from auth.session is the one store_session just put there.
  std::lock_guard lock(auth.session_mu);
  auto stored = store_session(auth, verified.value(), true);
  if (!stored.ok()) return fail(stored.error());
  // The recovery session stays signed in even when the new password is
  // refused: the page lets the trader try another one.
  auto set = auth_call(auth, "user", {{"password", args.text(2)}}, true, auth.session->access_token);
  if (!set.ok()) return fail(set.error());
  return Outcome::success(account_to_json(stored.value()));
}

Outcome auth_sign_out(Context& ctx, const Args&) {
  if (auto e = server_sign_out(auth_of(ctx))) return fail(*e);
  return Outcome::success(nullptr);
}

Outcome auth_delete_account(Context& ctx, const Args&) {
  Auth& auth = auth_of(ctx);
  auto token = access_token(auth);
  if (!token.ok()) return fail(token.error());
  auto deleted = map_auth_error(auth, "functions/v1/delete-account", Json::object(), false, token.value());
  if (!deleted.ok()) return fail(deleted.error());
  // The id is copied before the session is reset; without a session deleted_account keeps its old
  // value. The two mutexes are taken one after the other, not nested, so they impose no lock
  // order.
  std::optional<std::string> id;
  {
    std::lock_guard lock(auth.session_mu);
    if (auth.session) id = auth.session->account.id;
    auth.session.reset();
  }
  if (id) {
    std::lock_guard lock(auth.deleted_mu);
    auth.deleted_account = id;
  }
  // The account is gone on the service: the page must go on to erase its
  // local data, so a store failure here is reported, not replied.
  if (auto failed = auth.store->remove()) std::cerr << "Could not delete the saved session: " << *failed << std::endl;
  return Outcome::success(nullptr);
}

}  // namespace vantorell::account
