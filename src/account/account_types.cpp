/*
 * Converts account data between JSON and the program's own types, checking it on the way in. Both
 * decoders return a variant whose string alternative describes the first problem found, so the
 * order of the checks decides which one a caller sees. Token decoding first brings an array reply
 * into object form, then validates the fields one after the other, and builds the account from the
 * user object only once that has passed.
 */
#include "account/account_types.h"

namespace vantorell::account {
namespace {

// Only a whole, non-negative number is a time or a lifetime: JSON readers
// hand back 3600.0 and -1 as numbers too.
std::optional<std::string> read_seconds(const Json& v, const char* key, std::optional<std::uint64_t>& out) {
  // Null counts as success and leaves `out` empty, just like an absent key. A returned string is
  // the error, so nullopt means the caller can go on.
  if (v.is_null()) return std::nullopt;
  if (!v.is_number_unsigned()) return std::string("invalid type for `") + key + "`: expected an unsigned integer";
  out = v.get<std::uint64_t>();
  return std::nullopt;
}

// Takes `id` without a check of its own, so the caller must have made sure it is a string, as
// tokens_from_json does. Other fields of an unexpected type are skipped, which turns a null email
// into an empty string.
Account account_of_user(const Json& user) {
  Account a;
  a.id = user.at("id").get<std::string>();
  if (auto e = user.find("email"); e != user.end() && e->is_string()) a.email = e->get<std::string>();
  if (auto m = user.find("user_metadata"); m != user.end() && m->is_object()) {
    // A name the trader typed (even empty) wins over the one a provider such
    // as Google filled in.
    if (auto f = m->find("full_name"); f != m->end() && f->is_string()) a.full_name = f->get<std::string>();
    else if (auto n = m->find("name"); n != m->end() && n->is_string()) a.full_name = n->get<std::string>();
  }
  return a;
}

}  // namespace

std::variant<Tokens, std::string> tokens_from_json(const Json& reply) {
  static const char* kFields[] = {"access_token", "refresh_token", "expires_in", "expires_at", "user"};
  Json obj = Json::object();
  if (reply.is_array()) {
    // Elements past the fifth are dropped, and a short array leaves the later fields absent: three
    // valid elements fill the tokens and expires_in, and decoding then ends with "missing field
    // `user`".
    for (size_t i = 0; i < reply.size() && i < 5; ++i) obj[kFields[i]] = reply[i];
  } else if (reply.is_object()) {
    obj = reply;
  } else {
    return std::string("invalid type: expected struct Tokens");
  }
  Tokens t;
  for (const char* key : {"access_token", "refresh_token"}) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::string("missing field `") + key + "`";
    if (!it->is_string()) return std::string("invalid type for `") + key + "`: expected a string";
    (std::string(key) == "access_token" ? t.access_token : t.refresh_token) = it->get<std::string>();
  }
  if (auto it = obj.find("expires_in"); it != obj.end())
    if (auto err = read_seconds(*it, "expires_in", t.expires_in)) return *err;
  if (auto it = obj.find("expires_at"); it != obj.end())
    if (auto err = read_seconds(*it, "expires_at", t.expires_at)) return *err;
  auto user = obj.find("user");
  if (user == obj.end()) return std::string("missing field `user`");
  if (!user->is_object()) return std::string("invalid type for `user`: expected struct User");
  auto id = user->find("id");
  if (id == user->end()) return std::string("missing field `id`");
  if (!id->is_string()) return std::string("invalid type for `id`: expected a string");
  // Refused here because account_of_user would silently pass over an email that is, say, a number.
  if (auto e = user->find("email"); e != user->end() && !e->is_string() && !e->is_null())
    return std::string("invalid type for `email`: expected a string or null");
  t.account = account_of_user(*user);
  return t;
}

Json account_to_json(const Account& account) {
  Json out = Json::object();
  out["id"] = account.id;
  out["email"] = account.email;
  out["fullName"] = account.full_name ? Json(*account.full_name) : Json(nullptr);
  return out;
}

std::variant<Account, std::string> account_from_json(const Json& value) {
  if (!value.is_object()) return std::string("invalid type: expected struct Account");
  Account a;
  auto id = value.find("id");
  auto email = value.find("email");
  if (id == value.end() || !id->is_string()) return std::string("missing field `id`");
  if (email == value.end() || !email->is_string()) return std::string("missing field `email`");
  a.id = id->get<std::string>();
  a.email = email->get<std::string>();
  // An empty string is kept as a name and differs from none, so what account_to_json writes reads
  // back as an equal Account.
  if (auto f = value.find("fullName"); f != value.end() && !f->is_null()) {
    if (!f->is_string()) return std::string("invalid type for `fullName`: expected a string");
    a.full_name = f->get<std::string>();
  }
  return a;
}

AccountError account_error(std::string code, std::string message) { return {std::move(code), std::move(message)}; }

}  // namespace vantorell::account
