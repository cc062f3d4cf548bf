#pragma once
#include "shell/app.h"

namespace vantorell::shell {

// The shell's own plugins that the interface calls: path, event, webview, app.
void register_core_plugins(App& app);

// The program's plugins, registered by run() in this order.
void register_updater_plugin(App& app);
void register_opener_plugin(App& app);
void register_dialog_plugin(App& app);

// Reads an argument of a plugin call (plugins decode their own arguments).
const Json& plugin_arg(const CommandCall& call, const char* key);

}  // namespace vantorell::shell
