#pragma once
// The two hosts that serve the router: the desktop window and the loopback
// browser mode. Both run setup first and serve nothing before it returns.
#include <functional>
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

// Browser mode: serves on 127.0.0.1:<port> (0 = any free port), prints
// "listening on <url>" as the first line of standard output and runs until
// the process ends. Returns the exit status.
int run_loopback_host(App& app, int port, const HostOptions& options);

// The desktop window (GTK + WebKitGTK). Returns the exit status: 0 when the
// window closes.
int run_gtk_host(App& app, const HostOptions& options);

inline constexpr int kDefaultPort = 7341;

}  // namespace vantorell::shell
