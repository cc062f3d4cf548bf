#include "shell/app.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/known_folders.h"
#include "shell/config.h"
#include "shell/router.h"

extern char** environ;

namespace vantorell::shell {

namespace {

namespace fs = std::filesystem;

// Every process this one started and has not waited for, whichever thread
// started it.
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::ifstream in(it->path() / "children");
    for (pid_t pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

// Whether `pid` has ended and been waited for (by us, or by the toolkit's own
// watch, which leaves us nothing to wait for).
bool collected(pid_t pid) {
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

// The window's helper processes (WebKit's web and network processes) were
// started and are waited for by the toolkit. The new program image keeps
// this process id and so stays their parent without knowing them: each that
// ends would stay a zombie for the rest of its run. They are ended and waited
// for here, within a bound, so a helper that hangs cannot hold the restart.
// Children the program was started with are not its own to end: they go on
// into the new program as they came into this one.
void end_children(const std::vector<pid_t>& inherited) {
  using Clock = std::chrono::steady_clock;
  std::vector<pid_t> left = children();
  std::erase_if(left, [&](pid_t pid) { return std::find(inherited.begin(), inherited.end(), pid) != inherited.end(); });
  for (pid_t pid : left) ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::erase_if(left, collected);
    if (left.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t pid : left) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Marks every descriptor from `first` on to close when the new program
// starts. close_range's flag came with Linux 5.11; on older kernels each
// open descriptor is marked by itself.
void close_on_exec_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd < first || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

std::atomic<bool> restart_begun{false};

// How often a restart that waits cuts again what it does not wait for.
constexpr std::chrono::milliseconds kRecutEvery{100};

}  // namespace

bool restart_under_way() { return restart_begun.load(); }

App::App(const Config& config)
    : config_(config), journal_id_(random_invoke_key()), inherited_children_(children()) {}
App::~App() = default;

void App::post_ui(std::function<void()> fn) {
  if (host_) host_->post_ui(std::move(fn));
  else fn();
}

void App::emit(const std::string& event, const Json& payload) {
  if (host_) host_->deliver_event(event, payload);
}

std::optional<std::filesystem::path> App::app_data_dir() const {
  auto base = platform::data_home();
  if (!base) return std::nullopt;
  return *base / config_.identifier;
}

App::CallUnderWay App::begin_call() {
  std::lock_guard lock(calls_mu_);
  if (restarting_) return nullptr;
  ++calls_;
  return CallUnderWay(this, [](void* self) {
    auto& app = *static_cast<App*>(self);
    bool wake;
    {
      std::lock_guard lock(app.calls_mu_);
      wake = --app.calls_ == 0 && app.restarting_;
    }
    if (!wake) return;
    app.calls_cv_.notify_all();
    // The restart waits on the UI thread, running what is posted there.
    if (app.host_) app.host_->post_ui([] {});
  });
}

bool App::restarting() const {
  std::lock_guard lock(calls_mu_);
  return restarting_;
}

size_t App::calls_under_way() const {
  std::lock_guard lock(calls_mu_);
  return calls_;
}

void App::add_restart_cut(std::function<void()> cut) {
  std::lock_guard lock(calls_mu_);
  restart_cuts_.push_back(std::move(cut));
}

void App::cut_for_restart() {
  std::vector<std::function<void()>> cuts;
  {
    std::lock_guard lock(calls_mu_);
    cuts = restart_cuts_;
  }
  for (auto& cut : cuts) cut();
}

std::string App::journal_id() const {
  std::lock_guard lock(calls_mu_);
  return journal_id_;
}

void App::journal_replaced() {
  std::string id = random_invoke_key();
  std::lock_guard lock(calls_mu_);
  journal_id_ = std::move(id);
}

void App::end_instead_of_restart() { end_instead_.store(true); }

void App::wait_for_calls() {
  {
    std::lock_guard lock(calls_mu_);
    restarting_ = true;
  }
  restart_begun.store(true);
  // Cut again at each look, so a read that started after the first cut
  // cannot hold the restart.
  auto done = [this] {
    cut_for_restart();
    std::lock_guard lock(calls_mu_);
    return calls_ == 0;
  };
  if (host_) {
    host_->stop_taking_calls();
    // Calls under way may still need the UI thread (a synchronous command
    // queued behind this one, a reply the window hands over there).
    if (host_->run_ui_until(done, kRecutEvery)) return;
  }
  while (!done()) {
    std::unique_lock lock(calls_mu_);
    calls_cv_.wait_for(lock, kRecutEvery, [this] { return calls_ == 0; });
  }
}

void App::add_exit_step(std::function<void()> step) {
  std::lock_guard lock(exit_mu_);
  exit_steps_.push_back(std::move(step));
}

void App::run_exit_steps() {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(exit_mu_);
    steps.swap(exit_steps_);
  }
  for (auto& s : steps) s();
}

void App::restart(const std::filesystem::path& program) {
  // A window may only be closed on the UI thread (an install finishes on a
  // worker): hand the restart over and wait there for the process to end.
  if (host_ && !host_->on_ui_thread()) {
    post_ui([this, program] { restart(program); });
    for (;;) pause();
  }
  // Asked first: the host gives up what it hands over when it shuts down.
  Host::Handover handover = host_ ? host_->handover() : Host::Handover{};
  // What was asked before the restart is answered as it ends, not cut off:
  // a call reported as failed must have stored nothing. A page query that
  // runs long is ended by its own deadline, not by waiting here.
  wait_for_calls();
  // Release the window / port and the databases first, so the new program
  // can take them.
  if (host_) host_->shutdown();
  run_exit_steps();
  end_children(inherited_children_);
  if (end_instead_.load()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  std::string exe = program.string();
  if (args.size() == 1) args.insert(args.begin(), exe.data());
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  if (handover.fd >= 0) env.push_back(handover.env.data());
  env.push_back(nullptr);
  std::fflush(nullptr);
  // The new program replaces this one in the same process, so whatever waits
  // for it (a terminal, `make run`, the private keyring's bus, the local
  // sign-in service's wrapper) keeps waiting for the restarted program
  // instead of seeing it end. It gets standard input, output and error and
  // what the host hands over (as descriptor 3), nothing else: an inherited
  // connection or socket would outlive its use.
  int first_closed = 3;
  if (handover.fd >= 0 && ::dup2(handover.fd, 3) == 3) first_closed = 4;
  close_on_exec_from(first_closed);
  ::execve(exe.c_str(), args.data(), env.data());
  std::perror("restart");
  std::_Exit(1);
}

}  // namespace vantorell::shell
