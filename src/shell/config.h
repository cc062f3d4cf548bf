#pragma once
// The application configuration: everything the shell is built from, fixed
// when the program is built. Start-up fills it in (src/startup/config.cpp);
// the shell and the modules only read it.
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/icon.h"
#include "shell/json.h"

namespace vantorell::shell {
struct CapabilityTables;
}

namespace vantorell::shell {

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Vantorell";
  int width = 1440, height = 900;
  int min_width = 1200, min_height = 760;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool file_drop_handled_by_shell = false;  // drops reach the page
  bool zoom_hotkeys = false;                // zoom is the interface's own setting
};

struct PackageInfo {
  std::string name = "Vantorell";
  int major = 1, minor = 9, patch = 0;
  std::string authors = "Vantorell";
  std::string description = "Trading journal for forex and metals with a screenshot timeline";
  std::string short_name = "vantorell";
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  // Directive → sources. A hash map: its order differs between runs and no
  // reader depends on it.
  std::unordered_map<std::string, std::string> csp;
  std::string asset_scope;  // "$APPDATA/screenshots/**"
  std::string dev_url;
  std::string frontend_dist;
  const CapabilityTables* capabilities = nullptr;
  std::optional<platform::Icon> icon;
  PackageInfo package;
  Json plugins = Json::object();
};

}  // namespace vantorell::shell
