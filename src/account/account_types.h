#pragma once
// What the account service sends back and what the program keeps of it: the
// token reply, the signed-in account, and a result that is either a value or
// an AccountError.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "account/account_error.h"
#include "shell/json.h"

namespace vantorell::account {

template <class T>
class AuthResult {
 public:
  AuthResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit on purpose
  AuthResult(AccountError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const AccountError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, AccountError> v_;
};

struct Account {
  std::string id;
  std::string email;
  std::optional<std::string> full_name;
  bool operator==(const Account&) const = default;
};

struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::uint64_t> expires_at;
  Account account;
};

// Decodes a token reply; the error text names the field that is missing or
// malformed. Unknown keys are ignored; the five fields may also come as an
// array in declared order.
std::variant<Tokens, std::string> tokens_from_json(const Json& reply);

// {"id", "email", "fullName"} in that order; no full name is null.
Json account_to_json(const Account& account);
// id and email required, fullName optional (missing or null: none).
std::variant<Account, std::string> account_from_json(const Json& value);

AccountError account_error(std::string code, std::string message);

}  // namespace vantorell::account
