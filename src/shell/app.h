#pragma once
// The running application as commands see it: its folders, the UI thread,
// events to the page, the opener, managed state and restart.
#include <sys/types.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/command.h"
#include "shell/json.h"
#include "shell/start_appearance.h"

namespace vantorell::shell {

struct CommandEntry;
struct Config;

// What a host (the window or the loopback server) provides to the core.
class Host {
 public:
  virtual ~Host() = default;
  // Runs fn on the UI thread, after everything posted before it.
  virtual void post_ui(std::function<void()> fn) = 0;
  // Pushes an event to the page.
  virtual void deliver_event(const std::string& event, const Json& payload) = 0;
  // How many events this host has sent so far. A reply carries the count at
  // the moment it is sent, so the page can hold it back until every event
  // before it has arrived (events and replies travel apart). 0: the host
  // keeps them in order itself.
  virtual uint64_t events_sent() const { return 0; }
  // Page zoom factor (1.0 = 100 %). Returns an error text on failure.
  virtual std::optional<std::string> set_zoom(double factor) = 0;
  // Stops serving (closes windows / the listening socket) before a restart.
  virtual void shutdown() = 0;
  // Whether the caller runs on the UI thread, where shutdown must run.
  virtual bool on_ui_thread() const { return true; }
  // On the UI thread: runs what is posted to it until done() holds (a post
  // wakes it to look again, and so does every `tick`), then what was posted
  // before that moment, and returns true. False: this host runs nothing of
  // its own there, and the caller waits by itself.
  virtual bool run_ui_until(const std::function<bool()>&, std::chrono::milliseconds /*tick*/) { return false; }
  // A restart has begun: new connections are left for the program that
  // takes over. Those already open are still answered.
  virtual void stop_taking_calls() {}

  // What the restarted program takes over from this host: a descriptor it
  // keeps (as descriptor 3) and one environment entry that tells it so. Browser
  // mode hands over its listening socket and invoke key, so the open page keeps
  // its address through the restart. Asked before shutdown.
  struct Handover {
    int fd = -1;  // -1: nothing to hand over
    std::string env;
  };
  virtual Handover handover() { return {}; }
};

// Whether a restart of this program has begun. Requests to other servers
// (a chat reply, an AI read, the update check) stop at it and answer as
// cancelled, so the restart never waits on a server that does not answer.
bool restart_under_way();
// What a call cut short by the restart answers, where it has no cancelled
// answer of its own.
inline constexpr const char* kCancelledByRestart = "Cancelled: Vantorell is restarting.";

// A command of one of the shell's plugins ("plugin:<name>|<command>").
struct PluginCommand {
  bool async = false;  // runs as a task instead of on the UI thread
  std::function<Outcome(App&, CommandCall&)> run;
  BodySize body = BodySize::Small;
};

class App {
 public:
  explicit App(const Config& config);
  ~App();

  const Config& config() const { return config_; }

  void set_host(Host* host) { host_ = host; }
  Host* host() const { return host_; }

  void post_ui(std::function<void()> fn);
  void emit(const std::string& event, const Json& payload);

  // The app data folder: $XDG_DATA_HOME (or ~/.local/share) joined with the
  // identifier. Empty when no home folder can be found.
  std::optional<std::filesystem::path> app_data_dir() const;

  // Managed state: one object per type.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(state_mu_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <class T>
  T* try_state() const {
    std::lock_guard lock(state_mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second).get();
  }

  // A call of the page from its acceptance to its reply. Null once a restart
  // has begun: the call is then refused before anything is done, so a call
  // that failed with the restart has stored nothing. A restart waits for
  // every call under way to be answered.
  using CallUnderWay = std::shared_ptr<void>;
  CallUnderWay begin_call();
  bool restarting() const;
  // The calls a restart would wait for now.
  size_t calls_under_way() const;

  // What a restart cuts short instead of waiting for (the page's reads):
  // run as it begins and again while it waits, so one that starts meanwhile
  // is cut as well. Any thread; each step must be quick.
  void add_restart_cut(std::function<void()> cut);

  // The journal the page works on, as one random text: new for every run of
  // the program (another account's journal comes with a restart) and when
  // the journal is replaced while it runs (a restore). The page learns it
  // when it loads and sends it with every call; a call made for another one
  // is refused, so nothing meant for one journal is stored in another.
  std::string journal_id() const;
  void journal_replaced();

  // The trader closed the window while a restart waits for the calls under
  // way: once they have ended the process ends instead of starting again.
  void end_instead_of_restart();

  // Runs every registered exit step (closing databases) once.
  void add_exit_step(std::function<void()> step);
  void run_exit_steps();

  // Ends this program and starts it again with the same arguments, in the
  // same process. It takes no new call from the start (but the few that
  // answer at once, such as a chat's Stop), cuts short what only waits (the
  // page's reads, requests to other servers, which answer as cancelled) and
  // lets the rest end and be answered with their real result first (the call
  // that restarts is not waited for: it never replies). After an update
  // `program` names the new file (the running image is the replaced one).
  [[noreturn]] void restart(const std::filesystem::path& program = "/proc/self/exe");

  // Plugins, in registration order, and their commands by wire name.
  void register_plugin(std::string name) { plugins_.push_back(std::move(name)); }
  const std::vector<std::string>& plugins() const { return plugins_; }
  void register_plugin_command(std::string wire_name, PluginCommand command) {
    plugin_commands_[std::move(wire_name)] = std::move(command);
  }
  const PluginCommand* plugin_command(std::string_view wire_name) const {
    auto it = plugin_commands_.find(wire_name);
    return it == plugin_commands_.end() ? nullptr : &it->second;
  }

  // The program's own commands, handed in by start-up: the row of a command
  // of the table, or null. The router reaches them here as it reaches the
  // plugins' commands, so the shell never names the subsystems.
  using CommandLookup = std::function<const CommandEntry*(std::string_view name)>;
  void set_command_table(CommandLookup find) { command_table_ = std::move(find); }
  const CommandEntry* command(std::string_view name) const { return command_table_ ? command_table_(name) : nullptr; }

  // The look the entry page starts in, read afresh each time it is asked:
  // start-up hands in the read of the journal. Nothing known without one.
  using AppearanceRead = std::function<std::optional<StartAppearance>()>;
  void set_start_appearance(AppearanceRead read) { start_appearance_ = std::move(read); }
  std::optional<StartAppearance> start_appearance() const {
    return start_appearance_ ? start_appearance_() : std::nullopt;
  }

  void set_argv(std::vector<std::string> argv) { argv_ = std::move(argv); }

 private:
  const Config& config_;
  Host* host_ = nullptr;
  mutable std::mutex state_mu_;
  std::map<std::type_index, std::any> states_;
  void wait_for_calls();

  mutable std::mutex calls_mu_;
  std::condition_variable calls_cv_;
  size_t calls_ = 0;
  bool restarting_ = false;
  std::atomic<bool> end_instead_{false};
  std::vector<std::function<void()>> restart_cuts_;
  std::string journal_id_;
  void cut_for_restart();
  std::mutex exit_mu_;
  std::vector<std::function<void()>> exit_steps_;
  std::vector<std::string> argv_;
  // Child processes this program was started with (a wrapper's keyring
  // daemon, when the wrapper replaced itself with this program).
  std::vector<pid_t> inherited_children_;
  std::vector<std::string> plugins_;
  std::map<std::string, PluginCommand, std::less<>> plugin_commands_;
  CommandLookup command_table_;
  AppearanceRead start_appearance_;
};

}  // namespace vantorell::shell
