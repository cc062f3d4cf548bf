/*
 * Gives the test programs a throwaway home, an application driven straight through its router, and
 * a real child process driven over a pipe. The environment must be in place before any
 * configuration is read, so both the in-process application and the child ask for it first.
 * Commands go through one helper that turns the router's callback into a blocking result. Waits
 * for replies, lines and exits have time limits, so a silent peer gives an empty or failed result,
 * not a hang.
 */
#include "support/test_env.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/percent.h"
#include "startup/run.h"

extern char** environ;

namespace vantorell::testing {

const TestEnv& test_env() {
  static const TestEnv env = [] {
    TestEnv e;
    char tmpl[] = "/tmp/vantorell-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    e.root = tmpl;
    // The private home goes when the test program ends.
    static const fs::path root = e.root;
    // atexit takes a plain function pointer, so the lambda cannot capture and reads a static copy
    // of the path. That static is built before the handler is registered, so it is destroyed after
    // the handler has run. The error_code overload keeps a failed removal from throwing during
    // exit.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    e.home = e.root / "home";
    e.data_home = e.home / ".local" / "share";
    e.opened_log = e.root / "opened.txt";
    fs::create_directories(e.data_home / "applications");
    fs::create_directories(e.home / ".config");
    setenv("HOME", e.home.c_str(), 1);
    setenv("XDG_DATA_HOME", e.data_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (e.home / ".config").c_str(), 1);
    // Nothing creates this folder here, so a search of the system data directories finds no
    // desktop entries that could compete with the recorder.
    setenv("XDG_DATA_DIRS", (e.root / "no-system-data").c_str(), 1);
    // The desktop's handler for links is a script that writes down what it
    // was asked to open.
    fs::path rec = e.root / "record.sh";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before it can be run.
    std::ofstream(rec) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << e.opened_log.string() << "'\n";
    fs::permissions(rec, fs::perms::owner_all);
    std::ofstream(e.data_home / "applications" / "vantorell-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << rec.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\nNoDisplay=true\n";
    std::ofstream(e.home / ".config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=vantorell-recorder.desktop\n"
           "x-scheme-handler/http=vantorell-recorder.desktop\nx-scheme-handler/mailto=vantorell-recorder.desktop\n";
    return e;
  }();
  return env;
}

fs::path app_data() { return test_env().data_home / "com.vantorell.journal.test"; }

// The log is read afresh every 20 ms because the handler runs in another process. On timeout the
// result can hold fewer than n lines, and n of 0 returns at once with what is there.
std::vector<std::string> opened_urls(size_t n, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<std::string> lines;
  for (;;) {
    lines.clear();
    std::ifstream in(test_env().opened_log);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (lines.size() >= n || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void clear_opened() { fs::remove(test_env().opened_log); }

std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The comma expression runs test_env() before generated_context(), so the private folders are in
// the environment by the time the configuration is made. The key given to the router is the one
// call and call_raw send.
TestApp::TestApp()
    : config((test_env(), generated_context())), app(config), router(app, "http://127.0.0.1:1", "test-key") {
  register_app(app);
}

std::unique_ptr<TestApp> make_app() { return std::make_unique<TestApp>(); }

namespace {

CallResult send(TestApp& t, shell::HttpRequest req) {
  std::promise<shell::HttpResponse> done;
  auto fut = done.get_future();
  // The callback shares ownership of the promise, so a reply that comes after the 60-second wait
  // was given up still has a promise to fulfil.
  auto shared = std::make_shared<std::promise<shell::HttpResponse>>(std::move(done));
  t.router.handle(std::move(req), [shared](shell::HttpResponse r) { shared->set_value(std::move(r)); });
  if (fut.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {};
  shell::HttpResponse r = fut.get();
  if (r.drop) return {};
  CallResult out;
  out.status = r.status;
  // With exceptions turned off, a body that is not JSON becomes a discarded value and the test
  // still sees the status.
  out.value = r.body.empty() ? Json() : Json::parse(r.body, nullptr, false);
  return out;
}

}  // namespace

CallResult call(TestApp& t, const std::string& name, const Json& args) {
  shell::HttpRequest req;
  req.method = "POST";
  req.path = "/ipc/" + platform::percent::encode(name);
  req.headers["x-invoke-key"] = "test-key";
  req.headers["content-type"] = "application/json";
  req.body = args.dump();
  return send(t, std::move(req));
}

CallResult call_raw(TestApp& t, const std::string& name, const std::string& bytes,
                    const std::map<std::string, std::string>& headers) {
  shell::HttpRequest req;
  req.method = "POST";
  req.path = "/ipc/" + platform::percent::encode(name);
  req.headers = headers;
  req.headers["x-invoke-key"] = "test-key";
  // Raw bytes unless the caller names another type (a JSON body as text).
  req.headers.try_emplace("content-type", "application/octet-stream");
  req.body = bytes;
  return send(t, std::move(req));
}

CoreProcess::CoreProcess(std::vector<std::string> extra_args, std::string program, bool with_port) {
  test_env();
  err_file_ = test_env().root / ("core-" + std::to_string(::getpid()) + "-" + std::to_string(rand()) + ".err");
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addopen(&fa, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {program, "--serve"};
  if (with_port) args.insert(args.end(), {"--port", "0"});
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn failed");
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held this write end open, reading would not report end of file after the
  // child exits.
  close(out_pipe[1]);
  out_fd_ = out_pipe[0];
  // The first line is "listening on <url>".
  std::string line = read_line();
  const std::string prefix = "listening on ";
  if (!line.starts_with(prefix)) throw std::runtime_error("unexpected first line: " + line + " / " + stderr_text());
  url_ = line.substr(prefix.size());
  // For text ending in :4567/?key=abc the last colon gives 4567, as stoi stops at the slash, and
  // the key is abc.
  auto colon = url_.rfind(':');
  port_ = std::stoi(url_.substr(colon + 1));
  key_ = url_.substr(url_.find("key=") + 4);
}

std::string CoreProcess::read_line(std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd p{out_fd_, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return line;
    // One byte at a time, so nothing after the newline is taken from the pipe and lost to the next
    // call.
    char c;
    if (read(out_fd_, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

CoreProcess::~CoreProcess() {
  if (out_fd_ >= 0) close(out_fd_);
  // wait_exit sets pid_ to -1 once it has reaped the child, so a number the system may have reused
  // is not killed here.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Returns the exit code, -1 when a signal ended the process, or -2 when it is still running at the
// deadline.
int CoreProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -2;
}

std::string raw_http(int port, const std::string& request, std::chrono::milliseconds timeout) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "";
  }
  (void)!write(fd, request.data(), request.size());
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reading goes on until the server closes or the one deadline for all reads passes, so a
  // connection kept open costs the full timeout but still returns its bytes.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

int http_status(const std::string& reply) {
  if (!reply.starts_with("HTTP/1.1 ")) return 0;
  // The prefix is nine characters long, so for HTTP/1.1 404 Not Found the three characters from
  // index 9 are 404.
  return std::stoi(reply.substr(9, 3));
}

std::string http_body(const std::string& reply) {
  auto pos = reply.find("\r\n\r\n");
  return pos == std::string::npos ? "" : reply.substr(pos + 4);
}

std::string CoreProcess::stderr_text() const {
  std::ifstream in(err_file_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vantorell::testing
