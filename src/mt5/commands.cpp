#include "mt5/commands.h"

#include "mt5/bridge.h"
#include "mt5/discovery.h"
#include "mt5/exchange.h"
#include "platform/folder_chooser.h"
#include "platform/utf8.h"
#include "shell/app.h"

namespace vantorell::mt5 {

Outcome mt5_detect(Context&, const Args& args) {
  Discovery d = find_terminals(args.opt_text(0));
  if (d.error) return Outcome::failure(*d.error);
  return Outcome::success(terminal_install_states(d.folders));
}

Outcome mt5_install(Context&, const Args& args) {
  Discovery d = find_terminals(args.opt_text(0));
  if (d.error) return Outcome::failure(*d.error);
  if (d.folders.terminals.empty()) return Outcome::failure("notFound");
  for (const auto& mql5 : d.folders.terminals) {
    // An identical copy is left alone: a running service may hold it open.
    if (bridge_is_installed(mql5)) continue;
    if (auto err = write_atomically(bridge_path(mql5), bridge_image()))
      return Outcome::failure(platform::utf8::path_text(mql5) + ": " + *err);
  }
  return Outcome::success(terminal_install_states(d.folders));
}

Outcome mt5_configure(Context&, const Args& args) {
  Discovery d = find_terminals(args.opt_text(0));
  if (d.error) return Outcome::failure(*d.error);
  if (!d.folders.common) return Outcome::failure("noCommon");
  const bool enabled = args.boolean(1);
  const std::vector<std::string> pairs = args.texts(2);
  const std::vector<std::string> aliases = args.opt_texts(3).value_or(std::vector<std::string>{});
  // Every check runs before anything is written, so a refused call leaves
  // the previous configuration in place.
  for (const auto& p : pairs)
    if (!is_pair_code(p)) return Outcome::failure("invalid pair " + p);
  for (const auto& a : aliases)
    if (!is_alias(a)) return Outcome::failure("invalid alias " + a);
  if (auto err = write_atomically(*d.folders.common / "Vantorell" / "config.json", config_text(enabled, pairs, aliases)))
    return Outcome::failure(*err);
  return Outcome::success(nullptr);
}

Outcome mt5_scan(Context&, const Args& args) {
  Discovery d = find_terminals(args.opt_text(0));
  if (d.error) return Outcome::failure(*d.error);
  if (!d.folders.common) return Outcome::success(Json::array());
  return Outcome::success(scan_server_folders(*d.folders.common / "Vantorell"));
}

Outcome mt5_read(Context&, const Args& args) {
  const std::string server = args.text(1);
  const std::string file = args.text(2);
  // Both names come from the page and are joined into a path: only single
  // plain names pass, and before any folder is searched.
  if (!is_plain_server_name(server) || !is_candle_file_name(file)) return Outcome::failure("invalid file");
  Discovery d = find_terminals(args.opt_text(0));
  if (d.error) return Outcome::failure(*d.error);
  if (!d.folders.common) return Outcome::failure("noCommon");
  std::string bytes;
  if (auto err = read_exchange_file(*d.folders.common / "Vantorell", server, file, bytes)) return Outcome::failure(*err);
  return Outcome::success(platform::utf8::lossy(bytes));
}

// Runs on a task of the blocking pool: it waits while the chooser runs on
// the window's UI thread.
Outcome mt5_pick_folder(Context& ctx, const Args&) {
  const platform::FolderChoice choice =
      platform::choose_folder([&app = ctx.app](std::function<void()> step) { app.post_ui(std::move(step)); });
  if (choice.unanswered) return Outcome::failure("channel closed");
  return Outcome::success(choice.folder ? Json(platform::utf8::path_text(*choice.folder)) : Json(nullptr));
}

}  // namespace vantorell::mt5
