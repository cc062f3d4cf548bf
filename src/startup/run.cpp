#include "startup/run.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <iostream>
#include <memory>

#include "account/auth_client.h"
#include "account/auth_state.h"
#include "account/local_data.h"
#include "account/oauth_wait.h"
#include "account/session.h"
#include "ai/keys.h"
#include "backups/backups.h"
#include "backups/pre_update.h"
#include "backups/restore.h"
#include "commands/command_table.h"
#include "db/database.h"
#include "db/sql_plugin.h"
#include "db/start_appearance.h"
#include "platform/secret_store.h"
#include "screenshots/screenshots.h"
#include "shell/flavour.h"
#include "shell/hosts.h"
#include "shell/plugins/core_plugins.h"
#include "startup/config.h"
#include "updates/updates.h"

namespace vantorell {
namespace {

[[noreturn]] void stop(const std::string& message) {
  // An abnormal end: no exit step runs and databases are left as they are.
  std::cerr << message << std::endl;
  std::_Exit(1);
}

struct ConfigThread {
  std::unique_ptr<Config> config;
  std::string error;
};

void* generated_context_thunk(void* arg) {
  auto* slot = static_cast<ConfigThread*>(arg);
  try {
    slot->config = std::make_unique<Config>(generated_context());
  } catch (const std::exception& e) {
    slot->error = e.what();
  }
  return nullptr;
}

std::unique_ptr<Config> build_config() {
  ConfigThread slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, generated_context_thunk, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "generated_context");
  pthread_join(thread, nullptr);
  if (!slot.config) stop(slot.error.empty() ? "configuration failed" : slot.error);
  return std::move(slot.config);
}

Json updater_settings() {
  Json s = Json::object();
  s["pubkey"] = std::string(shell::endpoint("VANTORELL_UPDATER_PUBKEY", shell::kUpdaterPubkey));
  s["endpoints"] = Json::array({std::string(shell::endpoint("VANTORELL_RELEASES_URL", shell::kReleasesUrl))});
  s["requireSignedVersion"] = true;
  s["windows"] = Json{{"installMode", "passive"}};
  return s;
}

}  // namespace

void register_app(shell::App& app) {
  app.set_command_table(commands::find_command);
  // The entry page wears the journal's stored look from its first frame.
  app.set_start_appearance([&app]() -> std::optional<shell::StartAppearance> {
    auto data = app.app_data_dir();
    return data ? db::read_start_appearance(*data / db::kJournalFile) : std::nullopt;
  });
  shell::register_core_plugins(app);
  shell::register_updater_plugin(app);
  // The page writes its backup copies itself, into the folder the core has
  // just made for one; no other file is within its reach.
  db::register_sql_plugin(app, db::PagePolicy{.may_copy_to = backups::is_new_backup_database});
  shell::register_opener_plugin(app);
  shell::register_dialog_plugin(app);

  auto auth = std::make_shared<account::Auth>();
  auth->base_url = account::trim_base_url(std::string(shell::endpoint(account::kAuthBaseUrlEnv, account::kAuthBaseUrl)));
  // Passwords travel to this address: anything but https (or plain http to
  // this computer's own sign-in service) counts as no service at all.
  if (!auth->base_url.empty() && !account::auth_address_allowed(auth->base_url)) {
    std::cerr << "The sign-in service address must use https: " << auth->base_url << std::endl;
    auth->base_url.clear();
  }
  auth->publishable_key = std::string(shell::endpoint(account::kAuthKeyEnv, account::kAuthPublishableKey));
  auth->store = account::make_credential_session_store();
  try {
    auth->http = std::make_unique<account::AccountHttpClient>(account::HttpClientSettings{});
  } catch (const std::exception& e) {
    stop(std::string("HTTP client: ") + e.what());
  }
  app.manage(auth);
  app.manage(std::make_shared<account::OAuthWait>());
}

// The test flavour alone can be killed at a named moment of a restore or of
// the pre-update backup, so a test sees what the next start makes of what a
// kill there leaves behind.
void kill_at_named_moment() {
  const char* at = std::getenv("VANTORELL_TEST_KILL_AT");
  if (shell::kFlavour.name != "test" || !at || !*at) return;
  backups::set_phase_hook([moment = std::string(at)](std::string_view reached) {
    if (reached == moment) ::kill(::getpid(), SIGKILL);
  });
}

std::optional<std::string> setup_app(shell::App& app) {
  kill_at_named_moment();
  auto dir = app.app_data_dir();
  if (!dir) return "unknown path";
  // Before anything can open the journal: a restore the last process did
  // not see through is finished or undone here.
  backups::finish_interrupted_restores(*dir);
  updates::clear_install_leftovers();
  // Each step that fails says so on one line and the start goes on.
  auto old_dir = dir->parent_path() / std::string(shell::kFlavour.old_identifier);
  if (auto err = account::move_old_data(old_dir, *dir))
    std::cerr << "Could not move data from " << old_dir.string() << ": " << *err << std::endl;
  auto switched = account::switch_account_data(*dir);
  if (switched.error) std::cerr << "Could not switch account data: " << *switched.error << std::endl;
  if (switched.new_owner) {
    if (auto err = ai::switch_ai_keys(switched.previous_owner, *switched.new_owner))
      std::cerr << "Could not switch AI keys: " << *err << std::endl;
  }
  // Before any command runs, so no save of this run can be under way.
  screenshots::clean_partial_saves(*dir / "screenshots");
  // Last, after any change of whose journal this is, and before the page
  // can load (and so migrate) the journal.
  backups::backup_before_update(*dir);
  return std::nullopt;
}

void run(int argc, char** argv) {
  pthread_setname_np(pthread_self(), "main");
  platform::choose_secret_store(shell::kFlavour.name == "test");
  std::unique_ptr<Config> config = build_config();
  if (config->identifier != shell::kFlavour.identifier) {
    stop("Desktop environment and bundle identifier do not match\n  left: \"" + config->identifier +
         "\"\n right: \"" + std::string(shell::kFlavour.identifier) + "\"");
  }
  config->plugins["updater"] = updater_settings();

  shell::App app(*config);
  std::vector<std::string> args(argv, argv + argc);
  app.set_argv(args);
  try {
    register_app(app);
  } catch (const std::exception& e) {
    stop(std::string("error while running vantorell application: ") + e.what());
  }

  bool serve = false;
  bool automation = false;
  std::optional<int> port;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--serve") serve = true;
    else if (a == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
    // A driven window would run any script its driver sends: never in a
    // program a trader runs.
    else if (a == "--automation" && shell::kFlavour.name == "test") automation = true;
  }
  // Without a display the window cannot open; serve the browser mode instead.
  if (!serve && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) serve = true;

  shell::HostOptions options;
  options.automation = automation;
  options.setup = [](shell::App& a) {
    if (auto err = setup_app(a)) stop("Failed to setup app: error encountered during setup hook: " + *err);
  };
  int rc = serve ? shell::run_loopback_host(app, port, options) : shell::run_gtk_host(app, options);
  std::cout.flush();
  std::exit(rc);
}

}  // namespace vantorell
