#pragma once
// Test support: a private home and data folder per test program, a recording
// stand-in for the desktop's link handler, an application built the way
// start-up builds it, and the program itself in browser mode.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/router.h"
#include "startup/config.h"

namespace vantorell::testing {

namespace fs = std::filesystem;

struct TestEnv {
  fs::path root;
  fs::path home;
  fs::path data_home;  // XDG_DATA_HOME
  fs::path opened_log; // every address the desktop was asked to open
};

// Creates the folders once per process and points HOME and the XDG variables
// at them; installs the recorder as the handler of http, https and mailto.
const TestEnv& test_env();

// The app data folder of the test flavour.
fs::path app_data();

// Addresses handed to the desktop since the last clear, waiting until at
// least `n` arrived or the time is up.
std::vector<std::string> opened_urls(size_t n = 1, std::chrono::milliseconds wait = std::chrono::seconds(5));
void clear_opened();

struct TestApp {
  Config config;
  shell::App app;
  shell::Router router;
  TestApp();
};

std::unique_ptr<TestApp> make_app();

struct CallResult {
  int status = 0;  // 200 success, 4xx error, 0 no reply
  Json value;
  bool ok() const { return status == 200; }
};

// Sends a command through the router exactly as a host does and waits for
// the reply.
CallResult call(TestApp& t, const std::string& name, const Json& args = Json::object());
// `bytes` go as they are, as application/octet-stream unless `headers`
// name a content-type.
CallResult call_raw(TestApp& t, const std::string& name, const std::string& bytes,
                    const std::map<std::string, std::string>& headers);

// Every regular file below the folder, relative to it, sorted.
std::vector<std::string> files_below(const fs::path& dir);

// Whole-file helpers for fixtures (folders made as needed).
std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);

// The test program in browser mode on a free port.
class CoreProcess {
 public:
  // `with_port` false: no "--port 0", so the program picks its default port.
  explicit CoreProcess(std::vector<std::string> extra_args = {}, std::string program = VANTORELL_TEST_PROGRAM,
                       bool with_port = true);
  ~CoreProcess();
  int port() const { return port_; }
  const std::string& key() const { return key_; }
  const std::string& url() const { return url_; }
  pid_t pid() const { return pid_; }
  std::string stderr_text() const;
  int wait_exit(std::chrono::milliseconds timeout);
  // The next line the program writes to standard output ("" at its end).
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::string key_, url_;
  fs::path err_file_;
};

// One HTTP request over a fresh loopback connection, written by hand so any
// Host / Origin header can be sent. Returns everything the server wrote
// before closing (empty when it closed without a reply).
std::string raw_http(int port, const std::string& request, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Status code and body of a raw reply.
int http_status(const std::string& reply);
std::string http_body(const std::string& reply);

}  // namespace vantorell::testing
