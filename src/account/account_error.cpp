/*
 * Turns an account error into a JSON object by copying both strings unchanged.
 */
#include "account/account_error.h"

namespace vantorell::account {

Json account_error_to_json(const AccountError& error) {
  Json out = Json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  return out;
}

}  // namespace vantorell::account
