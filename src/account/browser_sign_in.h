#pragma once
// Sign-in with Google in the system browser: the service's authorize page
// opens there, the browser comes back to a one-shot listener on this
// computer's loopback interface, and the code it brings is exchanged for a
// session with the PKCE verifier that never left this process.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "account/account_types.h"
#include "account/auth_state.h"
#include "account/oauth_wait.h"
#include "shell/command_args.h"

namespace vantorell::account {

// The page the browser shows on its way back.
extern const std::string kCallbackPage;

// <base>/auth/v1/authorize?provider=…&redirect_to=…&code_challenge=…&code_challenge_method=s256
AuthResult<std::string> authorize_url(const Auth& auth, const std::string& provider,
                                               const std::string& redirect, const std::string& challenge);

using Opener = std::function<std::optional<std::string>(const std::string& url)>;

AuthResult<Account> browser_sign_in(Auth& auth, OAuthWait& wait, const Opener& open,
                                                      std::chrono::milliseconds deadline = std::chrono::seconds(300));

shell::Outcome auth_sign_in_google(shell::Context& ctx, const shell::Args& args);
shell::Outcome auth_cancel_browser_sign_in(shell::Context& ctx, const shell::Args& args);

}  // namespace vantorell::account
