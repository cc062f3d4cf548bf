/*
 * Adapts the key functions and the server checks to the command table: arguments are taken by
 * position, and an error text from the called function becomes the command's failure.
 */
#include "ai/commands.h"

#include "ai/check.h"
#include "ai/keys.h"

namespace vantorell::ai {

using shell::Outcome;

namespace {

// Fail holds a text only when something went wrong, so a filled one is the failure and an empty
// one becomes a success without a value.
Outcome from(const Fail& err) { return err ? Outcome::failure(*err) : Outcome::success(); }

// The table has already checked the argument; this only converts it.
ProviderConfig config_arg(const shell::Args& args, size_t i) { return provider_config_from_json(args.json(i)).value(); }

}  // namespace

Outcome set_api_key_command(shell::Context&, const shell::Args& args) {
  return from(set_api_key(args.text(0), args.text(1)));
}

Outcome has_api_key_command(shell::Context&, const shell::Args& args) {
  auto has = has_api_key(args.text(0));
  if (!has) return Outcome::failure(has.error());
  return Outcome::success(*has);
}

Outcome delete_api_key_command(shell::Context&, const shell::Args& args) {
  return from(delete_api_key(args.text(0)));
}

Outcome check_ai_server_command(shell::Context&, const shell::Args& args) {
  return from(check_ai_server(config_arg(args, 0)));
}

Outcome test_ai_connection_command(shell::Context&, const shell::Args& args) {
  auto ms = test_ai_connection(config_arg(args, 0));
  if (!ms) return Outcome::failure(ms.error());
  return Outcome::success(*ms);
}

}  // namespace vantorell::ai
