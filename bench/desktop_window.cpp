// The desktop window's start: from starting the program to the first command
// the window's page gets answered, beside a bare WebKitGTK window (this
// program's --bare mode) from its start to the moment a script of a data: URL
// reaches the native side. Both run on the same X server, one after the
// other, five times each after a warm-up run; the medians are compared.
// Beside it, the time until the screen shows the sign-in page drawn with its
// style sheet, against the same baseline.
//
//   bench_desktop_window   (starts Xvfb and a D-Bus session itself when no
//                           display is set; runs the vantorell-test program)
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int kRuns = 5;

// The baseline window: what the program's own window does at the least.
int bare_window(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     std::printf("ready\n");
                     std::fflush(stdout);
                   }),
                   nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           "data:text/html,<!doctype html><title>bare</title><p>bare</p>"
                           "<script>window.webkit.messageHandlers.ready.postMessage(1)</script>");
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}

// Starts `args` with `env_extra` added to this environment and `fa` applied.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            posix_spawn_file_actions_t& fa) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("spawn failed");
  return pid;
}

// Asks the program to end, then makes it.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(100'000);
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Starts `args` with `env_extra` added, and returns the milliseconds until a
// line of its standard output (or error) starts with `marker`; -1 when it
// never comes within a minute. The program is stopped afterwards.
double time_to_line(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
                    const std::string& marker, bool from_stderr) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], from_stderr ? 2 : 1);
  posix_spawn_file_actions_addopen(&fa, from_stderr ? 1 : 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const auto start = Clock::now();
  const pid_t pid = spawn(args, env_extra, fa);
  close(out[1]);

  double took = -1;
  std::string buffered;
  const auto deadline = start + std::chrono::seconds(60);
  while (took < 0 && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buffered.append(chunk, static_cast<size_t>(n));
    for (size_t pos; took < 0 && (pos = buffered.find('\n')) != std::string::npos; buffered.erase(0, pos + 1)) {
      if (buffered.compare(0, marker.size(), marker) == 0)
        took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  close(out[0]);
  stop(pid);
  return took;
}

// The sign-in page drawn with its style sheet: a part of its side panel,
// which only the style sheet colours (--bg-sidebar, #f7f7f5).
struct Patch {
  int x, y, w, h;
  guchar r, g, b;
};
constexpr Patch kStyledSignIn{60, 740, 32, 32, 0xf7, 0xf7, 0xf5};

bool patch_shows(const Patch& patch) {
  GdkPixbuf* part = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), patch.x, patch.y, patch.w, patch.h);
  if (!part) return false;
  const int channels = gdk_pixbuf_get_n_channels(part), stride = gdk_pixbuf_get_rowstride(part);
  const guchar* px = gdk_pixbuf_get_pixels(part);
  bool all = true;
  for (int row = 0; all && row < patch.h; ++row)
    for (int col = 0; all && col < patch.w; ++col) {
      const guchar* p = px + row * stride + col * channels;
      all = p[0] == patch.r && p[1] == patch.g && p[2] == patch.b;
    }
  g_object_unref(part);
  return all;
}

// Starts `args` and returns the milliseconds until the screen shows `patch`
// (looked at every few milliseconds); -1 when it never does within a minute.
double time_to_paint(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
                     const Patch& patch) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  const pid_t pid = spawn(args, env_extra, fa);
  double took = -1;
  while (took < 0 && Clock::now() < start + std::chrono::seconds(60)) {
    if (patch_shows(patch)) took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    else usleep(2'000);
  }
  stop(pid);
  // The next start must not see this window's last frame.
  while (patch_shows(patch)) usleep(10'000);
  return took;
}

double median_of_runs(const std::string& what, const std::function<double()>& run) {
  run();  // warm-up: caches, and the journal created once
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    double t = run();
    if (t < 0) throw std::runtime_error(what + ": no answer within a minute");
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return bare_window(argc, argv);
  // The accessibility bus that GTK starts on demand outlives the session
  // and each one keeps an inotify instance; neither window needs it.
  setenv("NO_AT_BRIDGE", "1", 1);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    // No display: run again inside a virtual one with its own session bus.
    std::string self = fs::canonical("/proc/self/exe");
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--", self.c_str(),
           nullptr);
    std::perror("xvfb-run");
    return 1;
  }
  try {
    const std::string self = fs::canonical("/proc/self/exe");
    char tmpl[] = "/tmp/vantorell-bench-window-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    const fs::path home = tmpl;
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                          "XDG_CONFIG_HOME=" + (home / "config").string(), "VANTORELL_LOG_IPC=1"};
    double app = median_of_runs("window", [&] { return time_to_line({VANTORELL_TEST_PROGRAM}, env, "ipc ", true); });
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display to look at");
    double styled = median_of_runs("styled paint", [&] { return time_to_paint({VANTORELL_TEST_PROGRAM}, env, kStyledSignIn); });
    double bare = median_of_runs("bare window", [&] { return time_to_line({self, "--bare"}, {}, "ready", false); });
    fs::remove_all(home);
    std::printf("desktop window, start to first answered call and to the first styled paint (median of %d):\n", kRuns);
    std::printf("  %-46s %12.1f ms  baseline %12.1f ms  ratio %7.2f   goal <= 1.5 (bare WebKitGTK window, data: URL)\n",
                "window start to first answered call", app, bare, app / bare);
    std::printf("  %-46s %12.1f ms  baseline %12.1f ms  ratio %7.2f   (same baseline; no goal)\n",
                "window start to first styled paint", styled, bare, styled / bare);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
