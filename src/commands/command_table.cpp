/*
 * Holds the fixed list of commands the page can call and looks one up by name. A caller passes a
 * name to find_command, which scans the table and hands back the matching row; that row carries
 * the handler together with the run mode, argument list and body size needed to call it. The table
 * is built on first use and never changed afterwards, so lookups share it without a lock. Two
 * local data commands go through small adapters here, because the account functions behind them
 * also need the backups folder.
 */
#include "commands/command_table.h"

#include <algorithm>

#include "account/browser_sign_in.h"
#include "account/commands.h"
#include "account/local_data.h"
#include "ai/commands.h"
#include "ai/coaching.h"
#include "ai/deep_read.h"
#include "ai/provider.h"
#include "ai/read_chart.h"
#include "backups/backups.h"
#include "backups/restore.h"
#include "chat/chat.h"
#include "chat/commands.h"
#include "commands/export_file.h"
#include "commands/shell_commands.h"
#include "db/transaction.h"
#include "mt5/commands.h"
#include "screenshots/screenshots.h"
#include "updates/updates.h"

namespace vantorell::commands {
namespace {

using shell::CommandEntry;
using enum shell::ArgType;
using enum shell::Mode;
using enum shell::BodySize;

// The backups root as account's local data commands take it: none when
// there is no Documents folder.
std::optional<std::filesystem::path> backups_root() {
  // Looked up again on each call rather than cached, so a command works with the folder as it is
  // at that moment.
  auto root = backups::backups_dir();
  // A failed lookup is not reported as an error here: the account function still runs, gets
  // nullopt and decides what that means for its command.
  if (!root.ok()) return std::nullopt;
  return root.path;
}

// Gives account's function the two-parameter shape a table row needs. The arguments are unnamed
// because the row for this command declares none. The account:: prefix on the call matters:
// without it the name would mean this adapter, not the function it wraps.
shell::Outcome local_data_claim(shell::Context& ctx, const shell::Args&) {
  return account::local_data_claim(ctx, backups_root());
}

// Unlike the claim adapter, this one passes the arguments on, since its row declares accountId and
// the account function has to read it from there.
shell::Outcome local_data_forget(shell::Context& ctx, const shell::Args& args) {
  return account::local_data_forget(ctx, args, backups_root());
}

// The program's commands. One row per command: name, run mode, arguments in
// decoding order, handler, and Bulk for a command whose body may be large.
// Each module adds its own rows.
const std::vector<CommandEntry>& table() {
  // A function-local static is built once, thread-safely, on the first call. To add a command, add
  // a row: its name must be unique, since the lookup stops at the first match and a second row
  // with the same name would never be reached. The argument names are part of the contract with
  // the caller, so changing one here, such as requestId for chat_cancel, means changing it on the
  // calling side and wherever the handler reads it.
  static const std::vector<CommandEntry> rows = {
      {"app_info", Inline, {}, app_info},
      {"help_open", Inline, {{"path", Text}}, help_open},
      {"credits_open", Sync, {}, credits_open},
      {"support_email", Sync, {{"subject", Text}, {"body", Text}}, support_email},
      {"support_system", Sync, {}, support_system},
      {"erase_screenshot_files", Inline, {}, screenshots::erase_screenshot_files},
      {"save_screenshot", Sync, {}, screenshots::save_screenshot, Bulk},
      {"delete_screenshot", Sync, {{"path", Text}}, screenshots::delete_screenshot},
      {"db_transaction", Async, {{"statements", Streamed, db::check_statement}}, db::db_transaction, Bulk},
      {"set_api_key", Sync, {{"provider", Text}, {"key", Text}}, ai::set_api_key_command},
      {"has_api_key", Sync, {{"provider", Text}}, ai::has_api_key_command},
      {"delete_api_key", Sync, {{"provider", Text}}, ai::delete_api_key_command},
      {"check_ai_server", Async, {{"config", Object, ai::check_provider_config}}, ai::check_ai_server_command},
      {"test_ai_connection", Async, {{"config", Object, ai::check_provider_config}}, ai::test_ai_connection_command},
      {"read_chart_image", Async, {{"request", Object, ai::check_image_read_request}}, ai::read_chart_image, Bulk},
      {"deep_read_chart", Async, {{"request", Object, ai::check_deep_read_request}}, ai::deep_read_chart, Bulk},
      {"chat_send", Async, {{"request", Object, chat::check_chat_request}}, chat::chat_send, Bulk},
      {"chat_cancel", Sync, {{"requestId", Text}}, chat::chat_cancel},
      {"mt5_detect", Sync, {{"folder", OptText}}, mt5::mt5_detect},
      {"mt5_install", Sync, {{"folder", OptText}}, mt5::mt5_install},
      {"mt5_configure", Inline, {{"folder", OptText}, {"enabled", Bool}, {"pairs", TextArray}, {"aliases", OptTextArray}}, mt5::mt5_configure},
      {"mt5_scan", Inline, {{"folder", OptText}}, mt5::mt5_scan},
      {"mt5_read", Sync, {{"folder", OptText}, {"server", Text}, {"file", Text}}, mt5::mt5_read},
      {"mt5_pick_folder", Async, {}, mt5::mt5_pick_folder},
      {"local_data_restart", Inline, {}, local_data_restart},
      {"clipboard_image", Async, {}, clipboard_image},
      {"storage_info", Sync, {}, backups::storage_info},
      {"prepare_backup", Sync, {{"stamp", Text}}, backups::prepare_backup},
      {"discard_backup", Sync, {{"folder", Text}}, backups::discard_backup},
      {"list_backups", Async, {}, backups::list_backups},
      {"restore_backup", Async, {{"folder", Text}}, backups::restore_backup},
      {"update_check", Async, {}, updates::update_check},
      {"update_open", Sync, {{"url", Text}}, updates::update_open},
      {"internet_reachable", Async, {}, updates::internet_reachable},
      {"update_install", Async, {{"version", Text}, {"progress", Channel}}, updates::update_install},
      {"export_file", Sync, {{"fileName", Text}, {"contents", Text}}, export_file, Bulk},
      {"review_journal", Async, {{"config", Object, ai::check_provider_config}, {"prompt", Text}}, ai::review_journal, Bulk},
      {"explain_analysis", Async, {{"config", Object, ai::check_provider_config}, {"prompt", Text}}, ai::explain_analysis, Bulk},
      {"explain_patterns", Async, {{"config", Object, ai::check_provider_config}, {"prompt", Text}}, ai::explain_patterns, Bulk},
      {"pick_rules", Async, {{"config", Object, ai::check_provider_config}, {"prompt", Text}, {"ids", TextArray}}, ai::pick_rules, Bulk},
      {"generate_rules", Async, {{"config", Object, ai::check_provider_config}, {"prompt", Text}}, ai::generate_rules, Bulk},
      {"auth_session", Async, {}, account::auth_session},
      {"auth_sign_in", Async, {{"email", Text}, {"password", Text}, {"remember", Bool}}, account::auth_sign_in},
      {"auth_sign_up", Async, {{"fullName", Text}, {"email", Text}, {"password", Text}, {"acceptTerms", Bool}, {"language", Text}}, account::auth_sign_up},
      {"auth_verify_email", Async, {{"email", Text}, {"code", Text}}, account::auth_verify_email},
      {"auth_resend_code", Async, {{"email", Text}}, account::auth_resend_code},
      {"auth_request_password_reset", Async, {{"email", Text}}, account::auth_request_password_reset},
      {"auth_reset_password", Async, {{"email", Text}, {"code", Text}, {"password", Text}}, account::auth_reset_password},
      {"auth_sign_out", Async, {}, account::auth_sign_out},
      {"auth_delete_account", Async, {}, account::auth_delete_account},
      {"auth_sign_in_google", Async, {}, account::auth_sign_in_google},
      {"auth_cancel_browser_sign_in", Async, {}, account::auth_cancel_browser_sign_in},
      {"local_data_claim", Async, {}, local_data_claim},
      {"local_data_forget", Sync, {{"accountId", Text}}, local_data_forget},
  };
  // Returning a reference rather than a copy is what lets find_command hand out pointers to rows.
  return rows;
}

}  // namespace

// The returned pointer is not owned by the caller and stays valid until the program shuts down,
// because the table is static and never grows after it is built. An unknown name gives nullptr, so
// callers must test the result before using it.
const CommandEntry* find_command(std::string_view name) {
  const auto& rows = table();
  // The comparison is exact and case-sensitive: "chat_cancel" finds its row, while "Chat_Cancel"
  // or "chat_" runs through to the end and finds nothing. A linear scan is enough for a table of a
  // few dozen rows.
  auto it = std::find_if(rows.begin(), rows.end(), [&](const CommandEntry& e) { return e.name == name; });
  // The end iterator must not be dereferenced, so a miss is turned into nullptr before the row's
  // address is taken.
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace vantorell::commands
