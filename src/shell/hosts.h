#pragma once
// The two hosts that serve the router: the desktop window and the loopback
// browser mode. Both run setup first and serve nothing before it returns.
#include <functional>
#include <optional>
#include <string>

#include "shell/app.h"

namespace vantorell::shell {

struct HostOptions {
  // Called once on the UI thread before anything is served.
  std::function<void(App&)> setup;
  // The window lets a WebDriver service drive it (test flavour only; the
  // service passes the switch when it starts the program).
  bool automation = false;
};

// Browser mode: serves on 127.0.0.1:<port> (0 = any free port; none = the
// default port, or the next free one when it is taken), prints
// "listening on <url>" as the first line of standard output and runs until
// the process ends. A process started by a restart serves on the socket and
// with the invoke key of the one before it instead. Returns the exit status.
int run_loopback_host(App& app, std::optional<int> port, const HostOptions& options);

// The desktop window (GTK + WebKitGTK). Returns the exit status: 0 when the
// window closes.
int run_gtk_host(App& app, const HostOptions& options);

inline constexpr int kDefaultPort = 7341;
// Names the handed-over socket and key in a restarted process's environment.
inline constexpr const char* kHandoverEnv = "VANTORELL_SERVE_HANDOVER";

}  // namespace vantorell::shell
