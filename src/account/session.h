#pragma once
// The signed-in session: storing a sign-in's token reply, handing out a valid
// access token (refreshing under the one lock), calling an edge function with
// it, ending the session, and the saved session in the credential store.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/auth_client.h"
#include "account/auth_state.h"

namespace vantorell::account {

// The credential-store entry `account-session` of the program's own service.
std::shared_ptr<SessionStore> make_credential_session_store();

// Whole Unix seconds now (0 before 1970).
std::int64_t unix_now();

// The caller holds auth.session_mu. The new session is taken only after the
// session store agreed.
AuthResult<Account> store_session(Auth& auth, const Json& reply, bool remember);
AuthResult<Account> refresh_session(Auth& auth, const std::string& refresh_token);

AuthResult<Account> complete_sign_in(Auth& auth, std::string_view endpoint, const Json& body, bool remember);
AuthResult<std::string> access_token(Auth& auth);
AuthResult<AuthReply> call_edge_function(Auth& auth, std::string_view name, const Json& body);
std::optional<AccountError> server_sign_out(Auth& auth);

// The signed-in account's id: memory first, else the saved session.
std::optional<std::string> current_account_id(Auth& auth);

}  // namespace vantorell::account
