#include "shell/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/known_folders.h"
#include "startup/config.h"

extern char** environ;

namespace vantorell::shell {

App::App(const Config& config) : config_(config) {}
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
  // Release the window / port and the databases first, so the new program
  // can take them.
  if (host_) host_->shutdown();
  run_exit_steps();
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
  ::close_range(first_closed, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(exe.c_str(), args.data(), env.data());
  std::perror("restart");
  std::_Exit(1);
}

}  // namespace vantorell::shell
