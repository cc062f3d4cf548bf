#include "startup/config.h"

#include <stdexcept>

#include "platform/icon.h"
#include "shell/acl.h"
#include "shell/flavour.h"

namespace vantorell {

Config generated_context() {
  Config c;
  c.product_name = "Vantorell";
  c.version = VANTORELL_VERSION;
  // The identifier of the configuration is the flavour's; run() checks it.
  c.identifier = std::string(shell::kFlavour.identifier);
  c.window = shell::WindowConfig{};
  // {origin} is the origin the shell serves the page, IPC and assets under;
  // it is filled in when the policy header is built.
  c.csp = {
      {"base-uri", "'none'"},
      {"connect-src", "'self' ipc: {origin}"},
      {"default-src", "'self'"},
      {"font-src", "'self'"},
      {"form-action", "'none'"},
      {"frame-src", "'none'"},
      {"img-src", "'self' asset: {origin} blob:"},
      {"object-src", "'none'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self'"},
      {"worker-src", "'self'"},
  };
  c.asset_scope = "$APPDATA/screenshots/**";
  c.dev_url = "http://127.0.0.1:1420";
  c.frontend_dist = "../dist";
  c.icon = platform::load_window_icon();
  c.capabilities = &shell::capability_tables();
  if (c.version.empty()) throw std::runtime_error("invalid version");
  return c;
}

}  // namespace vantorell
