/*
 * Registers the plugin commands that the page calls by names such as "plugin:path|join", each with
 * a small handler that turns a CommandCall into an Outcome. The router finds a handler by that
 * name and sends its Outcome as the reply. Handlers read arguments through plugin_arg, which
 * yields null for a missing one, or text_arg, which throws when the value is not a string. They
 * are registered with async false, so the router runs them on the UI thread and slow work in one
 * would hold up the calls behind it.
 */
#include "shell/plugins/core_plugins.h"

#include <atomic>
#include <filesystem>

#include "platform/known_folders.h"
#include "platform/opener.h"
#include "shell/config.h"

namespace vantorell::shell {
namespace {

namespace fs = std::filesystem;

// What plugin_arg refers to when an argument is absent, so it must outlive every call and stay
// null.
Json missing_null;

std::string text_arg(const CommandCall& call, const char* key) {
  const Json& v = plugin_arg(call, key);
  // The router catches this and replies with its text as a failure, so handlers use the result
  // without a check.
  if (!v.is_string()) throw std::runtime_error(std::string("invalid args `") + key + "` for command `" + call.name + "`");
  return v.get<std::string>();
}

// Folders the page may ask for by name.
std::optional<fs::path> known_directory(App& app, const std::string& name) {
  if (name == "AppData" || name == "AppConfig" || name == "AppLocalData") return app.app_data_dir();
  if (name == "Document") return platform::documents_dir();
  if (name == "Download") return platform::downloads_dir();
  if (name == "Home") return platform::home_dir();
  if (name == "Data") return platform::data_home();
  return std::nullopt;
}

// Atomic, so two calls can never draw the same id; the first is 1.
std::atomic<long long> next_listener{1};

}  // namespace

const Json& plugin_arg(const CommandCall& call, const char* key) {
  if (const Json* p = std::get_if<Json>(&call.payload); p && p->is_object()) {
    // The reference points into the call's own payload and is valid only while that payload is
    // left unchanged. A payload that is raw bytes or unparsed text has no keys, so every argument
    // reads as missing.
    if (auto it = p->find(key); it != p->end()) return *it;
  }
  return missing_null;
}

void register_core_plugins(App& app) {
  app.register_plugin_command("plugin:path|resolve_directory", {false, [](App& a, CommandCall& c) {
    std::string dir = text_arg(c, "directory");
    auto base = known_directory(a, dir);
    // Also the answer when the name is known but the platform gives no folder for it.
    if (!base) return Outcome::failure("unknown path");
    const Json& sub = plugin_arg(c, "path");
    fs::path out = *base;
    if (sub.is_string() && !sub.get<std::string>().empty()) out /= sub.get<std::string>();
    return Outcome::success(out.string());
  }});
  app.register_plugin_command("plugin:path|join", {false, [](App&, CommandCall& c) {
    const Json& parts = plugin_arg(c, "paths");
    if (!parts.is_array()) return Outcome::failure("invalid args `paths` for command `join`");
    fs::path out;
    for (const auto& p : parts) {
      if (!p.is_string()) return Outcome::failure("invalid args `paths` for command `join`");
      out /= p.get<std::string>();
    }
    // Normalizing works on the text alone: "a", "b", "..", "c" gives "a/c", and an empty list
    // gives an empty string.
    return Outcome::success(out.lexically_normal().string());
  }});
  app.register_plugin_command("plugin:path|basename", {false, [](App&, CommandCall& c) {
    return Outcome::success(fs::path(text_arg(c, "path")).filename().string());
  }});
  app.register_plugin_command("plugin:path|dirname", {false, [](App&, CommandCall& c) {
    return Outcome::success(fs::path(text_arg(c, "path")).parent_path().string());
  }});
  app.register_plugin_command("plugin:path|extname", {false, [](App&, CommandCall& c) {
    std::string ext = fs::path(text_arg(c, "path")).extension().string();
    // extension() keeps the dot, so "x.tar.gz" gives ".gz" and then "gz". The empty case is kept
    // apart because substr(1) on an empty string throws.
    return Outcome::success(ext.empty() ? ext : ext.substr(1));
  }});
  app.register_plugin_command("plugin:path|is_absolute", {false, [](App&, CommandCall& c) {
    return Outcome::success(fs::path(text_arg(c, "path")).is_absolute());
  }});
  app.register_plugin_command("plugin:path|normalize", {false, [](App&, CommandCall& c) {
    return Outcome::success(fs::path(text_arg(c, "path")).lexically_normal().string());
  }});

  app.register_plugin_command("plugin:event|listen", {false, [](App&, CommandCall& c) {
    // Called only for its check: a missing or non-text event name fails the call before an id is
    // used up.
    text_arg(c, "event");
    return Outcome::success(next_listener.fetch_add(1));
  }});
  app.register_plugin_command("plugin:event|unlisten", {false, [](App&, CommandCall&) { return Outcome::success(); }});
  app.register_plugin_command("plugin:event|emit", {false, [](App& a, CommandCall& c) {
    // An event sent without a payload goes out with null.
    a.emit(text_arg(c, "event"), plugin_arg(c, "payload"));
    return Outcome::success();
  }});

  app.register_plugin_command("plugin:webview|set_webview_zoom", {false, [](App& a, CommandCall& c) {
    const Json& v = plugin_arg(c, "value");
    if (!v.is_number()) return Outcome::failure("invalid args `value` for command `set_webview_zoom`");
    if (!a.host()) return Outcome::failure("no webview");
    // A returned value is the error text; an empty optional means the zoom was set.
    if (auto err = a.host()->set_zoom(v.get<double>())) return Outcome::failure(*err);
    return Outcome::success();
  }});

  app.register_plugin_command("plugin:app|version", {false, [](App& a, CommandCall&) {
    return Outcome::success(a.config().version);
  }});
  app.register_plugin_command("plugin:app|name", {false, [](App& a, CommandCall&) {
    return Outcome::success(a.config().product_name);
  }});
  app.register_plugin_command("plugin:app|identifier", {false, [](App& a, CommandCall&) {
    return Outcome::success(a.config().identifier);
  }});
}

// Registers the plugin's name alone, with no commands here.
void register_updater_plugin(App& app) { app.register_plugin("updater"); }

void register_opener_plugin(App& app) {
  app.register_plugin("opener");
  app.register_plugin_command("plugin:opener|reveal_item_in_dir", {false, [](App&, CommandCall& c) {
    const Json& p = plugin_arg(c, "path");
    if (!p.is_string()) return Outcome::failure("invalid args `path` for command `reveal_item_in_dir`");
    if (auto err = platform::reveal_item_in_dir(p.get<std::string>())) return Outcome::failure(*err);
    return Outcome::success();
  }});
}

void register_dialog_plugin(App& app) { app.register_plugin("dialog"); }

}  // namespace vantorell::shell
