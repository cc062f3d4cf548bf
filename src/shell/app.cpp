#include "shell/app.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lib/config.h"
#include "platform/known_folders.h"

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
  // Release the window / port and the databases first, so the new process
  // can take them; then start it and leave.
  if (host_) host_->shutdown();
  run_exit_steps();
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  std::string exe = program.string();
  if (args.size() == 1) args.insert(args.begin(), exe.data());
  std::fflush(nullptr);
  // The new process gets standard input, output and error, nothing else: an
  // inherited connection or socket would outlive this process.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, args.data(), environ) != 0) {
    std::perror("restart");
  }
  posix_spawn_file_actions_destroy(&actions);
  std::_Exit(0);
}

}  // namespace vantorell::shell
