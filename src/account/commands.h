#pragma once
// The account commands the sign-in pages call. Every failure is replied as
// the AccountError object.
#include "shell/command_args.h"

namespace vantorell::account {

using shell::Args;
using shell::Context;
using shell::Outcome;

Outcome auth_session(Context& ctx, const Args& args);
Outcome auth_sign_in(Context& ctx, const Args& args);          // email, password, remember
Outcome auth_sign_up(Context& ctx, const Args& args);          // fullName, email, password, acceptTerms, language
Outcome auth_verify_email(Context& ctx, const Args& args);     // email, code
Outcome auth_resend_code(Context& ctx, const Args& args);      // email
Outcome auth_request_password_reset(Context& ctx, const Args& args);  // email
Outcome auth_reset_password(Context& ctx, const Args& args);   // email, code, password
Outcome auth_sign_out(Context& ctx, const Args& args);
Outcome auth_delete_account(Context& ctx, const Args& args);

}  // namespace vantorell::account
