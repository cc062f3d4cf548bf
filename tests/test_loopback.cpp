// Browser mode, as tools and tests meet it: the real program on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

std::string post(int port, const std::string& path, const std::string& key, const std::string& body,
                 const std::string& extra_headers = "") {
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  if (!key.empty()) req += "X-Invoke-Key: " + key + "\r\n";
  req += extra_headers;
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return raw_http(port, req);
}

std::string get(int port, const std::string& path, const std::string& host_header, const std::string& extra = "") {
  return raw_http(port, "GET " + path + " HTTP/1.1\r\nHost: " + host_header + "\r\n" + extra + "Connection: close\r\n\r\n");
}

TEST(Loopback, FirstLineNamesTheAddressWithTheKey) {
  CoreProcess core;
  EXPECT_TRUE(std::regex_match(core.url(), std::regex(R"(http://127\.0\.0\.1:\d+/\?key=[0-9a-f]{48})"))) << core.url();
  auto reply = post(core.port(), "/ipc/app_info", core.key(), "{}");
  EXPECT_EQ(http_status(reply), 200);
  EXPECT_EQ(http_body(reply), R"({"version":"1.9.0","env":"test"})");
}

TEST(Loopback, WrongKeyIsSilentAndLogged) {
  CoreProcess core;
  for (std::string key : {std::string(), std::string("00"), core.key() + "0"}) {
    auto reply = post(core.port(), "/ipc/app_info", key, "{}");
    EXPECT_EQ(reply, "") << "key '" << key << "' got: " << reply;
  }
  // The event stream needs the key as well.
  EXPECT_EQ(get(core.port(), "/events?key=nope", "127.0.0.1:" + std::to_string(core.port())), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(core.stderr_text().find("invoke key mismatch for command app_info"), std::string::npos);
}

TEST(Loopback, ForeignHostAndOriginAreRefused) {
  CoreProcess core;
  const std::string port = std::to_string(core.port());
  // DNS rebinding: a page of evil.example resolving to 127.0.0.1.
  for (std::string host : {"evil.example:" + port, std::string("127.0.0.1"), std::string("127.0.0.1:1"), "localhost.evil:" + port}) {
    EXPECT_EQ(http_status(get(core.port(), "/", host)), 403) << host;
  }
  EXPECT_EQ(http_status(get(core.port(), "/", "localhost:" + port)), 200);
  // A page of another origin may load nothing and call nothing.
  EXPECT_EQ(http_status(get(core.port(), "/", "127.0.0.1:" + port, "Origin: http://evil.example\r\n")), 403);
  auto call = post(core.port(), "/ipc/app_info", core.key(), "{}", "Origin: http://evil.example\r\n");
  EXPECT_EQ(http_body(call), "\"Command app_info not allowed by ACL\"");
  auto same = post(core.port(), "/ipc/app_info", core.key(), "{}", "Origin: http://127.0.0.1:" + port + "\r\n");
  EXPECT_EQ(http_status(same), 200);
}

TEST(Loopback, EventsReachTheStream) {
  CoreProcess core;
  const std::string port = std::to_string(core.port());
  std::string got;
  std::thread reader([&] {
    got = raw_http(core.port(), "GET /events?key=" + core.key() + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n",
                   std::chrono::seconds(2));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto r = post(core.port(), "/ipc/plugin:event%7Cemit", core.key(), R"({"event":"ping","payload":{"n":1}})");
  EXPECT_EQ(http_status(r), 200) << r;
  reader.join();
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  EXPECT_NE(got.find(R"(data: {"event":"ping","payload":{"n":1}})"), std::string::npos) << got;
}

std::vector<pid_t> processes_with(const std::string& token) {
  std::vector<pid_t> out;
  for (auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmd.find(token) != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

TEST(Loopback, RestartRunsExactlyOneNewProcessWithTheSameArguments) {
  // Become the parent of the restarted program so it can be cleaned up.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::string token = "--tag=restart-" + std::to_string(getpid());
  CoreProcess core({token});
  auto reply = post(core.port(), "/ipc/local_data_restart", core.key(), "{}");
  EXPECT_EQ(reply, "");  // no reply: the page goes with the process
  EXPECT_EQ(core.wait_exit(std::chrono::seconds(10)), 0);
  std::string line = core.read_line();
  ASSERT_TRUE(line.starts_with("listening on http://127.0.0.1:")) << line;
  auto procs = processes_with(token);
  EXPECT_EQ(procs.size(), 1u);
  for (pid_t p : procs) {
    std::ifstream in("/proc/" + std::to_string(p) + "/cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(cmd.find(std::string("--serve") + '\0' + "--port" + '\0' + "0" + '\0' + token), std::string::npos);
    kill(p, SIGKILL);
  }
}

TEST(Startup, WorkerCountMustBeAPositiveWholeNumber) {
  for (const char* bad : {"0", "-1", "abc", "1.5", ""}) {
    setenv("VANTORELL_WORKER_THREADS", bad, 1);
    try {
      CoreProcess core;
      ADD_FAILURE() << "started with " << bad;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("VANTORELL_WORKER_THREADS must be a positive integer"), std::string::npos)
          << e.what();
    }
  }
  setenv("VANTORELL_WORKER_THREADS", "3", 1);
  CoreProcess ok;
  EXPECT_EQ(http_status(post(ok.port(), "/ipc/app_info", ok.key(), "{}")), 200);
  unsetenv("VANTORELL_WORKER_THREADS");
}

}  // namespace
