// What a restart hands the new program: the same process, with none of the
// old program's child processes left behind as its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

std::vector<pid_t> read_pids(const fs::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> out;
  for (pid_t pid; in >> pid;) out.push_back(pid);
  return out;
}

// A child of the calling process in one of the states a window's helper can
// be in at a restart.
enum class Child { Ended, Running, IgnoresTerm };

pid_t start_child(Child kind) {
  int ready[2];
  if (::pipe(ready) != 0) std::_Exit(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (kind == Child::Ended) std::_Exit(0);
    if (kind == Child::IgnoresTerm) ::signal(SIGTERM, SIG_IGN);
    (void)::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  if (kind == Child::Ended) {
    // Ended but not yet waited for: what a helper is once its window is gone.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } else {
    char c;
    (void)::read(ready[0], &c, 1);
  }
  ::close(ready[0]);
  return pid;
}

}  // namespace

// The old program's children are ended and waited for before the new
// program starts in the same process, whether they have ended already, end
// when asked, or ignore the request. A child the program was started with
// (a wrapper's keyring daemon, the wrapper having replaced itself with the
// program) goes on as the new program's. The new program here is a shell
// that records which children it finds as its own.
TEST(Restart, TheNewProgramInheritsOnlyTheChildrenTheOldOneWasStartedWith) {
  const fs::path dir = test_env().root / "restart";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path found = dir / "children", started = dir / "started", kept = dir / "kept";

  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::ofstream(kept) << start_child(Child::Running) << '\n';
    auto t = make_app();
    std::ofstream out(started);
    for (Child kind : {Child::Ended, Child::Running, Child::IgnoresTerm}) out << start_child(kind) << '\n';
    out.close();
    t->app.set_argv({"/bin/sh", "-c", "read -r kids < /proc/$$/task/$$/children; printf '%s' \"$kids\" > \"$1\"",
                     "sh", found.string()});
    t->app.restart("/bin/sh");
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const auto daemon = read_pids(kept);
  ASSERT_EQ(daemon.size(), 1u);
  EXPECT_TRUE(fs::exists(found));
  EXPECT_EQ(read_pids(found), daemon);
  ::kill(daemon[0], SIGKILL);
  const auto children = read_pids(started);
  EXPECT_EQ(children.size(), 3u);
  // None is left running either.
  for (pid_t pid : children) {
    if (::kill(pid, 0) == 0) {
      ADD_FAILURE() << "child " << pid << " outlived the restart";
      ::kill(pid, SIGKILL);
    }
  }
}

// A restart lets a call go only once its answer has been handed to the host:
// let go sooner, the program could end between the two, and the page would
// never hear of a call that did its work. Seen from inside the host's
// answer, the call is still one the restart waits for; once answered, it
// is not. A call answered on the UI thread and one answered by its task.
TEST(Restart, ACallIsWaitedForUntilItsAnswerHasBeenHandedToTheHost) {
  auto t = make_app();
  for (const char* command : {"app_info", "db_transaction"}) {
    shell::HttpRequest req;
    req.method = "POST";
    req.path = std::string("/ipc/") + command;
    req.headers = {{"x-invoke-key", t->router.key()}, {"content-type", "application/json"}};
    req.body = "{}";
    std::promise<size_t> while_answering;
    auto counted = while_answering.get_future();
    t->router.handle(std::move(req), [&](shell::HttpResponse) { while_answering.set_value(t->app.calls_under_way()); });
    EXPECT_EQ(counted.get(), 1u) << command;
    while (t->app.calls_under_way() != 0) std::this_thread::yield();
  }
}
