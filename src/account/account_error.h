#pragma once
// The error of the account commands: a short code the sign-in pages choose
// their wording from, and a message for logs.
#include <string>

#include "shell/json.h"

namespace vantorell::account {

struct AccountError {
  std::string code;
  std::string message;
};

// {"code": …, "message": …}: exactly these two members, code first.
Json account_error_to_json(const AccountError& error);

}  // namespace vantorell::account
