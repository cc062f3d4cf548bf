/*
 * Decides whether a command sent by a page may run, by looking up its full wire name in tables
 * built once from a fixed list of plugin commands. Each listed command becomes one grant tied to a
 * window label, and a call passes when some grant matches its caller. Anything without an entry is
 * refused, so a new plugin command stays blocked until it is added to the list.
 */
#include "shell/acl.h"

#include <fnmatch.h>

#include "shell/json.h"

namespace vantorell::shell {
namespace {

// Granted plugin commands, by plugin. Only the main window's own pages hold
// these grants. Everything that can move, close, retitle or create a window,
// every dialog and updater command, and the opener's open_url / open_path are
// absent and so refused.
const std::pair<const char*, std::vector<const char*>> kGranted[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "shell_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
              "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"opener", {"reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"sql", {"close", "execute", "load", "select"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "set_webview_zoom", "webview_position",
                 "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

CapabilityTables build() {
  CapabilityTables t;
  for (const auto& [plugin, commands] : kGranted) {
    for (const char* c : commands) {
      // The key must equal the wire name character for character: "sql" and "select" give
      // "plugin:sql|select". The grant names the window "main" and no webview pattern, so the
      // window label alone decides.
      t.allowed[std::string("plugin:") + plugin + "|" + c] = {Grant{true, {"main"}, {}}};
    }
  }
  return t;
}

bool glob(const std::string& pattern, std::string_view label) {
  // fnmatch needs a null-terminated string, which a string_view does not promise, hence the copy.
  // A pattern without wildcards, such as "main", matches only that exact label.
  return fnmatch(pattern.c_str(), std::string(label).c_str(), 0) == 0;
}

// One matching pattern from either list is enough; an empty list matches nothing rather than
// everything.
bool entry_matches(const Grant& g, const Caller& c) {
  if (!g.local || !c.local) return false;  // no remote grants exist
  for (const auto& p : g.webviews)
    if (glob(p, c.webview)) return true;
  for (const auto& p : g.windows)
    if (glob(p, c.window)) return true;
  return false;
}

}  // namespace

const CapabilityTables& capability_tables() {
  // Built on the first call, which C++ makes safe across threads, and const afterwards, so readers
  // need no lock.
  static const CapabilityTables tables = build();
  return tables;
}

bool acl_allows(std::string_view name, const Caller& caller) {
  if (name == kChannelFetch) return true;
  const bool plugin = name.starts_with("plugin:");
  // A non-plugin name from a page that is not local falls through to the tables, where every
  // allowed key starts with "plugin:", and is refused.
  if (!plugin && caller.local) return true;
  const auto& t = capability_tables();
  // Denials are checked before grants, so a matching denial wins over any grant for the same name.
  if (auto d = t.denied.find(name); d != t.denied.end()) {
    for (const auto& g : d->second)
      if (entry_matches(g, caller)) return false;
  }
  auto a = t.allowed.find(name);
  if (a == t.allowed.end()) return false;
  for (const auto& g : a->second)
    if (entry_matches(g, caller)) return true;
  return false;
}

std::string acl_refusal(std::string_view name) {
  return "Command " + excerpt(name) + " not allowed by ACL";
}

}  // namespace vantorell::shell
