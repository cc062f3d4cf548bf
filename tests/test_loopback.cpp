// Browser mode, as tools and tests meet it: the real program on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include <sqlite3.h>

#include "db/sqlite.h"
#include "shell/loopback_server.h"
#include "shell/router.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;
namespace http = vantorell::shell::http;

namespace {

std::string post_request(int port, const std::string& path, const std::string& key, const std::string& body,
                         const std::string& extra_headers = "",
                         const std::string& content_type = "application/json") {
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: " + content_type + "\r\nConnection: close\r\n";
  if (!key.empty()) req += "X-Invoke-Key: " + key + "\r\n";
  req += extra_headers;
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return req;
}

std::string post(int port, const std::string& path, const std::string& key, const std::string& body,
                 const std::string& extra_headers = "") {
  return raw_http(port, post_request(port, path, key, body, extra_headers));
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
  // Logged before the connection closed.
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

std::string cmdline(pid_t p) {
  std::ifstream in("/proc/" + std::to_string(p) + "/cmdline", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The restarted program replaces the old one in the same process, so what
// waits for it (a terminal, `make run`, a private session bus) keeps it, and
// takes over the address and the key, so the open page keeps working.
TEST(Loopback, RestartKeepsTheProcessTheAddressAndTheKey) {
  const std::string token = "--tag=restart-" + std::to_string(getpid());
  CoreProcess core({token});
  // No reply value; the call is told it ended with the restart, so a browser
  // does not send it again to the program that takes over.
  auto reply = post(core.port(), "/ipc/local_data_restart", core.key(), "{}");
  EXPECT_EQ(http_status(reply), 503) << reply;
  EXPECT_NE(reply.find("\r\nX-Restarting: 1\r\n"), std::string::npos) << reply;
  // Sent while the restart is under way: it waits for the new program.
  auto during = post(core.port(), "/ipc/app_info", core.key(), "{}");
  EXPECT_EQ(http_status(during), 200) << during;
  EXPECT_EQ(core.read_line(), "listening on " + core.url());
  EXPECT_EQ(processes_with(token), std::vector<pid_t>{core.pid()});
  EXPECT_NE(cmdline(core.pid()).find(std::string("--serve") + '\0' + "--port" + '\0' + "0" + '\0' + token),
            std::string::npos);
  EXPECT_EQ(http_status(post(core.port(), "/ipc/app_info", core.key(), "{}")), 200);

  // Again from the restarted program: what it took over it hands on.
  EXPECT_EQ(http_status(post(core.port(), "/ipc/local_data_restart", core.key(), "{}")), 503);
  EXPECT_EQ(core.read_line(), "listening on " + core.url());
  EXPECT_EQ(http_status(post(core.port(), "/ipc/app_info", core.key(), "{}")), 200);
}

// A listener on 127.0.0.1:port, or -1 when the port is taken.
int listen_on(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(Loopback, TheDefaultPortTakenGivesTheNextFreeOne) {
  // Held here, or by another program already: taken either way.
  int held = listen_on(7341);
  CoreProcess core({}, VANTORELL_TEST_PROGRAM, /*with_port=*/false);
  EXPECT_GT(core.port(), 7341);
  EXPECT_LT(core.port(), 7441);
  EXPECT_EQ(http_status(post(core.port(), "/ipc/app_info", core.key(), "{}")), 200);
  if (held >= 0) close(held);
}

TEST(Loopback, APortAskedForThatIsTakenIsNotReplaced) {
  int held = listen_on(0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  try {
    CoreProcess core({"--port", port});
    ADD_FAILURE() << "listening on " << core.url();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("could not listen on 127.0.0.1:" + port), std::string::npos) << e.what();
  }
  close(held);
}

// A handover the program did not make itself starts a fresh address and key.
TEST(Loopback, AHandoverThatIsNotOneIsIgnored) {
  // Descriptor 3 of the started program: a socket that listens on nothing.
  int saved = fcntl(3, F_DUPFD_CLOEXEC, 10);
  int not_listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(dup2(not_listening, 3), 3);
  const std::string key(48, 'a');
  for (const std::string& value : std::vector<std::string>{"3 " + key, "3 " + std::string(48, 'A'), "3", "4 " + key, "3 " + key + "0"}) {
    setenv("VANTORELL_SERVE_HANDOVER", value.c_str(), 1);
    CoreProcess core;
    EXPECT_NE(core.key(), key) << value;
    EXPECT_EQ(http_status(post(core.port(), "/ipc/app_info", core.key(), "{}")), 200) << value;
  }
  unsetenv("VANTORELL_SERVE_HANDOVER");
  close(not_listening);
  if (saved >= 0) dup2(saved, 3), close(saved);
  else close(3);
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

// ---------------------------------------------------------------------------
// Hostile and heavy callers: the host answers every call once and stays up.

namespace {

bool alive(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// A good keyed call is answered, and the core still runs. Callers a test
// holds stay until it ends, so a host they held would not answer at all:
// the wait's bound only keeps such a test from hanging, far beyond any busy
// machine's pace.
void expect_answering(const CoreProcess& core, const std::string& after) {
  ASSERT_TRUE(alive(core.pid())) << "the core died after: " << after;
  auto reply = raw_http(core.port(), post_request(core.port(), "/ipc/app_info", core.key(), "{}"), std::chrono::seconds(60));
  EXPECT_EQ(http_status(reply), 200) << "after: " << after << "\n" << reply;
}

std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// A 1×1 PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9"
    "\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

TEST(LoopbackHostile, EveryCallIsAnsweredOnceAndTheHostLivesOn) {
  CoreProcess core;
  const int port = core.port();
  const std::string key = core.key();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string db = R"("db":"sqlite:vantorell.db")";
  ASSERT_EQ(http_status(post(port, "/ipc/plugin:sql%7Cload", key, "{" + db + "}")), 200);
  auto select = [&](const std::string& sql, const std::string& values = "[]") {
    return post_request(port, "/ipc/plugin:sql%7Cselect", key,
                        "{" + db + R"(,"query":)" + Json(sql).dump() + R"(,"values":)" + values + "}");
  };
  auto raw_call = [&](const std::string& command, const std::string& bytes, const std::string& headers) {
    return post_request(port, "/ipc/" + command, key, bytes, headers, "application/octet-stream");
  };
  const std::string deep = nested(50000);

  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body;  // the exact body, or (contains = true) a part of it
    bool contains = false;
  };
  const Case cases[] = {
      // Replies that hold text that is not UTF-8.
      {"a selected text that is not UTF-8", select("SELECT CAST(X'41FF42' AS TEXT) AS t"), 200,
       "[{\"t\":\"A" + kReplacement + "B\"}]"},
      {"an error text that is not UTF-8", select("SELECT json_extract('{}', CAST(X'24FF' AS TEXT))"), 400, kReplacement,
       true},
      {"a command name that is not UTF-8", post_request(port, "/ipc/%FF", key, "{}"), 400,
       "\"Command " + kReplacement + " not found\""},
      {"the same from a foreign page", post_request(port, "/ipc/%FF", key, "{}", "Origin: http://evil.example\r\n"), 400,
       "\"Command " + kReplacement + " not allowed by ACL\""},
      // Names are decoded once.
      {"an encoded percent sign", post_request(port, "/ipc/app%255Finfo", key, "{}"), 400,
       "\"Command app%5Finfo not found\""},
      {"the page's own encoding of a percent sign", post_request(port, "/ipc/help%2525open", key, "{}"), 400,
       "\"Command help%25open not found\""},
      // Nesting is refused while the body is read.
      {"deep values of a query", select("SELECT 1", deep), 400,
       "\"invalid args `values` for command `select`: recursion limit exceeded\""},
      {"a deep event payload", post_request(port, "/ipc/plugin:event%7Cemit", key, R"({"event":"x","payload":)" + deep + "}"),
       400, "\"invalid args `payload` for command `emit`: recursion limit exceeded\""},
      {"a deep batch", post_request(port, "/ipc/db_transaction", key, R"({"statements":)" + nested(100000) + "}"), 400,
       "\"invalid args `statements` for command `db_transaction`: recursion limit exceeded\""},
      {"a deep chat request", post_request(port, "/ipc/chat_send", key, R"({"request":{"context":)" + nested(100000) + "}}"),
       400, "\"invalid args `request` for command `chat_send`: recursion limit exceeded\""},
      {"nesting within the limit", select("SELECT ? AS v", "[" + nested(100, "2") + "]"), 200,
       "[{\"v\":\"" + nested(100, "2") + "\"}]"},
      // A field given twice.
      {"an argument given twice", post_request(port, "/ipc/help_open", key, R"({"path":5,"path":"docs"})"), 400,
       "\"invalid args `path` for command `help_open`: duplicate field `path`\""},
      {"a field of a named object given twice",
       post_request(port, "/ipc/check_ai_server", key,
                    R"({"config":{"kind":"local","kind":"openai","baseUrl":"http://127.0.0.1:9","model":"m","language":"en"}})"),
       400, "\"invalid args `config` for command `check_ai_server`: duplicate field `kind`\""},
      {"an unknown key given twice", post_request(port, "/ipc/app_info", key, R"({"x":1,"x":2})"), 200,
       R"({"version":"1.9.0","env":"test"})"},
      // Empty header values are values.
      {"an empty x-ext", raw_call("save_screenshot", kPng, "x-ext:\r\nx-month: 2026/03\r\n"), 400,
       "\"unsupported image type: \""},
      {"an empty x-month", raw_call("save_screenshot", kPng, "x-ext: png\r\nx-month:\r\n"), 400,
       "\"invalid x-month header: \""},
      // Malformed calls.
      {"a body that is not JSON", post_request(port, "/ipc/app_info", key, "{nope"), 400,
       "\"invalid JSON arguments for command app_info\""},
      // A batch is read only as it runs, but a foreign page still learns
      // that its body was not JSON before it learns it was refused.
      {"a batch that is not JSON from a foreign page",
       post_request(port, "/ipc/db_transaction", key, "{nope", "Origin: http://evil.example\r\n"), 400,
       "\"invalid JSON arguments for command db_transaction\""},
      {"a batch from a foreign page",
       post_request(port, "/ipc/db_transaction", key, R"({"statements":[]})", "Origin: http://evil.example\r\n"), 400,
       "\"Command db_transaction not allowed by ACL\""},
      {"a JSON text that is not UTF-8", post_request(port, "/ipc/help_open", key, "{\"path\":\"\xFF\"}"), 400,
       "\"invalid JSON arguments for command help_open\""},
      {"a wrong type", post_request(port, "/ipc/help_open", key, R"({"path":5})"), 400,
       "\"invalid args `path` for command `help_open`: invalid type: integer `5`, expected a string\""},
      {"bytes for keyed arguments", raw_call("delete_screenshot", "abc", ""), 400,
       "\"invalid args `path` for command `delete_screenshot`: command delete_screenshot expected a value for key path "
       "but the IPC call used a bytes payload\""},
      {"a name in the wrong case", post_request(port, "/ipc/App_info", key, "{}"), 400, "\"Command App_info not found\""},
      // The page's SQL channel keeps to the journal and to SQLite's guarded
      // features.
      {"a tokenizer's code address", select("SELECT hex(fts3_tokenizer('simple')) AS a"), 400,
       "\"error returned from database: (code: 1) not authorized to use function: fts3_tokenizer\""},
      {"a tokenizer at an address of the caller's choosing",
       select("SELECT fts3_tokenizer('evil', X'4141414141414141')"), 400,
       "\"error returned from database: (code: 1) not authorized to use function: fts3_tokenizer\""},
      {"a full-text table with that tokenizer", select("CREATE VIRTUAL TABLE f USING fts3(a, tokenize=evil)"), 400,
       Json(db::kSchemaChangeRefused).dump()},
      {"a native library", select("SELECT load_extension('/lib/x86_64-linux-gnu/libc.so.6')"), 400,
       "\"error returned from database: (code: 1) not authorized to use function: load_extension\""},
      {"another database file", select("ATTACH DATABASE '/tmp/vantorell-elsewhere.db' AS elsewhere"), 400,
       "\"error returned from database: (code: 23) not authorized\""},
      {"a copy of the journal anywhere", select("VACUUM INTO '/tmp/vantorell-copy.db'"), 400,
       "\"error returned from database: (code: 23) authorization denied\""},
      {"a read-only pooled connection", select("PRAGMA query_only = 1"), 400,
       "\"error returned from database: (code: 23) not authorized\""},
      {"a journal without its log", select("PRAGMA journal_mode = OFF"), 400,
       "\"error returned from database: (code: 23) not authorized\""},
      {"a statement after the first", select("SELECT 1; DELETE FROM settings"), 400,
       "\"only one SQL statement can be run per call, and more SQL follows the first one\""},
      {"a wrong type of ten megabytes", select("SELECT 1", Json(std::string(10 << 20, 'a')).dump()), 400,
       "\"invalid args `values` for command `select`: invalid type: string \\\"" + std::string(64, 'a') +
           "\u2026\\\", expected a sequence\""},
      {"a call that is not a POST", "GET /ipc/app_info HTTP/1.1\r\n" + host + "X-Invoke-Key: " + key + "\r\nConnection: close\r\n\r\n", 405,
       "\"method not allowed\""},
      // Broken HTTP.
      {"a request line that is not one", "GARBAGE\r\n\r\n", 400, "bad request line"},
      {"a header without a colon", "GET / HTTP/1.1\r\n" + host + "no colon here\r\n\r\n", 400, "bad header"},
      {"a header block past 64 KiB", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n", 431,
       "request header too large"},
      {"a body past the size limit",
       "POST /ipc/app_info HTTP/1.1\r\n" + host + "Content-Length: 2147483648\r\nX-Invoke-Key: " + key + "\r\n\r\n", 413,
       "request body too large"},
      {"two Host headers, a foreign one last", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\nConnection: close\r\n\r\n",
       400, "more than one host header"},
      {"two Host headers, ours last", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + host + "Connection: close\r\n\r\n", 400,
       "more than one host header"},
      // Every call's body is JSON or refused, whatever its arguments.
      {"no body for a command without arguments", post_request(port, "/ipc/app_info", key, ""), 400,
       "\"invalid JSON arguments for command app_info\""},
      {"no body for a command with arguments", post_request(port, "/ipc/help_open", key, ""), 400,
       "\"invalid JSON arguments for command help_open\""},
      {"an array never closed, past the depth limit, for a command without arguments",
       post_request(port, "/ipc/app_info", key, std::string(100000, '[')), 400,
       "\"invalid JSON arguments for command app_info\""},
      {"a deep value under a key the command does not know",
       post_request(port, "/ipc/app_info", key, R"({"x":)" + nested(100000) + "}"), 400,
       "\"invalid args `x` for command `app_info`: recursion limit exceeded\""},
      // A body is judged by its head before a byte of it is taken in.
      {"a body past its command's limit",
       "POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Invoke-Key: " + key +
           "\r\nContent-Type: application/json\r\nContent-Length: 9437184\r\n\r\n{",
       413, "request body too large"},
      {"a large body for a command that is not there",
       "POST /ipc/no_such_command HTTP/1.1\r\n" + host + "X-Invoke-Key: " + key +
           "\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n{",
       413, "request body too large"},
      {"a large body from a foreign page",
       "POST /ipc/db_transaction HTTP/1.1\r\n" + host + "X-Invoke-Key: " + key +
           "\r\nOrigin: http://evil.example\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n{",
       413, "request body too large"},
      {"a body with a page request", "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nConnection: close\r\n\r\nhello",
       413, "request body too large"},
      {"a chunk past its command's limit",
       "POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Invoke-Key: " + key +
           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n900000\r\n{",
       413, "request body too large"},
      {"two framings at once",
       "POST /ipc/app_info HTTP/1.1\r\n" + host + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}", 400,
       "both content length and transfer encoding"},
      {"a chunked body", "POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Invoke-Key: " + key +
                             "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                             "1\r\n{\r\n1\r\n}\r\n0\r\n\r\n",
       200, R"({"version":"1.9.0","env":"test"})"},
  };
  for (const auto& c : cases) {
    auto reply = raw_http(port, c.request, std::chrono::seconds(5));
    EXPECT_EQ(http_status(reply), c.status) << c.what << "\n" << reply.substr(0, 400);
    if (c.contains) EXPECT_NE(http_body(reply).find(c.body), std::string::npos) << c.what << "\n" << reply.substr(0, 400);
    else EXPECT_EQ(http_body(reply), c.body) << c.what;
    expect_answering(core, c.what);
  }
  // A result without end is refused once it outgrows any real answer; the
  // rows it would take are built first, so this one may take a while.
  auto endless = raw_http(port,
                          select("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                                 "SELECT x, printf('%.1000000c', 'x') FROM n"),
                          std::chrono::minutes(5));
  EXPECT_EQ(http_status(endless), 400);
  EXPECT_EQ(http_body(endless), "\"the query's result is too large to send\"");
  expect_answering(core, "a result without end");
  // Many unencodable replies in a row never use the host up.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(http_status(raw_http(port, select("SELECT CAST(X'FF' AS TEXT)"))), 200);
  expect_answering(core, "twenty unencodable replies");
}

TEST(LoopbackHostile, AHomeFolderNotInUtf8IsSentWithReplacementCharacters) {
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  fs::path odd = test_env().root / "home-\xFF";
  fs::create_directories(odd);
  setenv("HOME", odd.c_str(), 1);
  CoreProcess core;
  setenv("HOME", saved.c_str(), 1);
  for (int i = 0; i < 10; ++i) {
    auto reply = post(core.port(), "/ipc/plugin:path%7Cresolve_directory", core.key(), R"({"directory":"Home"})");
    ASSERT_EQ(http_status(reply), 200) << reply;
    EXPECT_EQ(http_body(reply), Json(odd.string().substr(0, odd.string().size() - 1) + "\xEF\xBF\xBD").dump());
  }
  expect_answering(core, "non-UTF-8 folder names");
}

namespace {

// A connection, or -1 when the host does not take it within a second (a
// full listen queue makes connect wait for minutes).
int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  pollfd p{fd, POLLOUT, 0};
  int err = 0;
  socklen_t len = sizeof err;
  if ((rc != 0 && (errno != EINPROGRESS || poll(&p, 1, 1000) != 1)) ||
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void send_all(int fd, const std::string& bytes) { (void)!write(fd, bytes.data(), bytes.size()); }

// A stand-in AI server that accepts connections and never answers.
struct SilentServer {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  SilentServer() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 128);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(fd); }
};

}  // namespace

TEST(LoopbackHostile, NoMixOfIdleHalfSentStreamingAndSlowCallersHoldsTheHost) {
  CoreProcess core;
  const int port = core.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  SilentServer silent;
  std::vector<int> held;
  for (int i = 0; i < 200; ++i) held.push_back(connect_to(port));  // say nothing
  ASSERT_EQ(std::count(held.begin(), held.end(), -1), 0) << "connections refused";
  for (int i = 0; i < 50; ++i) {  // half a request
    int fd = connect_to(port);
    send_all(fd, "POST /ipc/app_info HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n{");
    held.push_back(fd);
  }
  for (int i = 0; i < 20; ++i) {  // event streams
    int fd = connect_to(port);
    send_all(fd, "GET /events?key=" + core.key() + " HTTP/1.1\r\n" + host + "\r\n");
    held.push_back(fd);
  }
  const std::string slow = post_request(
      port, "/ipc/check_ai_server", core.key(),
      R"({"config":{"kind":"local","baseUrl":"http://127.0.0.1:)" + std::to_string(silent.port) +
          R"(/v1","model":"m","language":"en"}})");
  for (int i = 0; i < 20; ++i) {  // slow asynchronous calls
    int fd = connect_to(port);
    send_all(fd, slow);
    held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 5; ++i) expect_answering(core, "a crowd of idle, half-sent, streaming and slow callers");
  // The event streams still work for everyone.
  EXPECT_EQ(http_status(post(port, "/ipc/plugin:event%7Cemit", core.key(), R"({"event":"e","payload":1})")), 200);
  char buf[4096];
  pollfd p{held[250], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  std::string got(buf, static_cast<size_t>(std::max<ssize_t>(0, read(held[250], buf, sizeof buf))));
  EXPECT_NE(got.find("text/event-stream"), std::string::npos) << got;
  for (int fd : held) close(fd);
}

TEST(LoopbackHostile, AFloodPastTheDescriptorLimitCannotShutAGoodCallerOut) {
  CoreProcess core;
  rlimit low{256, 256};
  ASSERT_EQ(prlimit(core.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
  std::vector<int> held;
  for (int i = 0; i < 600; ++i) {
    int fd = connect_to(core.port());
    if (fd >= 0) held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect_answering(core, "600 idle connections against a limit of 256 descriptors");
  for (int fd : held) close(fd);
}

// A request that keeps trickling in is still held to its deadlines: one byte
// of its head, or of its body, every quarter second does not keep it open.
TEST(LoopbackHostile, ATrickledRequestIsClosedAtItsDeadlineWhateverItsPace) {
  CoreProcess core;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(core.port()) + "\r\n";
  struct Trickle {
    const char* what;
    std::string opening;  // sent at once
    char filler;          // then one of these at a time
    int fd = -1;
    std::chrono::steady_clock::time_point closed{};
  };
  Trickle trickles[] = {
      {"a head", "POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Slow: ", 'a'},
      {"a body", "POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Invoke-Key: " + core.key() +
                     "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n\"",
       'a'},
  };
  const auto start = std::chrono::steady_clock::now();
  for (auto& t : trickles) {
    t.fd = connect_to(core.port());
    ASSERT_GE(t.fd, 0);
    send_all(t.fd, t.opening);
  }
  const auto limit = start + std::chrono::seconds(30);
  size_t open = std::size(trickles);
  while (open > 0 && std::chrono::steady_clock::now() < limit) {
    for (auto& t : trickles) {
      if (t.closed != std::chrono::steady_clock::time_point{}) continue;
      pollfd p{t.fd, POLLIN, 0};
      char buf[512];
      if (poll(&p, 1, 0) == 1 && read(t.fd, buf, sizeof buf) <= 0) {
        t.closed = std::chrono::steady_clock::now();
        --open;
        continue;
      }
      (void)!send(t.fd, &t.filler, 1, MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  for (auto& t : trickles) {
    EXPECT_NE(t.closed, std::chrono::steady_clock::time_point{}) << t.what << " was still open after 30 s";
    EXPECT_LT(t.closed - start, std::chrono::seconds(15)) << t.what;
    close(t.fd);
  }
  expect_answering(core, "trickled requests");
}

namespace {

// Resident memory of a process, in bytes.
size_t resident_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Everything the other side sends until it closes.
std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// One answer on a kept-alive connection: its head, then as many bytes of
// body as it announces. Empty when the connection closes first.
std::string read_reply(int fd) {
  std::string in;
  char c;
  while (in.find("\r\n\r\n") == std::string::npos) {
    if (read(fd, &c, 1) != 1) return "";
    in += c;
  }
  std::smatch m;
  size_t length = 0;
  if (std::regex_search(in, m, std::regex("\r\nContent-Length: (\\d+)\r\n", std::regex::icase))) length = std::stoull(m[1]);
  std::string body(length, '\0');
  for (size_t got = 0; got < length;) {
    ssize_t n = read(fd, body.data() + got, length - got);
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  return in + body;
}

std::string http_head(int port, const std::string& line, const std::string& headers) {
  return line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n";
}

}  // namespace

// A body is taken in only once its head has passed every check, and then
// only as its bytes arrive: a caller without the key that declares a
// gigabyte and sends a byte is closed unanswered at once, and one with the
// key costs what it has sent, not what it declared; what the bodies held at
// once may declare has a budget, past which a call is told so at once.
TEST(LoopbackHostile, ADeclaredBodyCostsNothingUntilItsBytesArrive) {
  CoreProcess core;
  const int port = core.port();
  expect_answering(core, "the start");
  const size_t before = resident_bytes(core.pid());
  auto declare = [&](const std::string& command, const std::string& key, size_t length) {
    const int fd = connect_to(port);
    std::string headers = "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n";
    if (!key.empty()) headers += "X-Invoke-Key: " + key + "\r\n";
    send_all(fd, http_head(port, "POST /ipc/" + command, headers) + "{");
    return fd;
  };
  for (int i = 0; i < 2; ++i) {
    const int fd = declare("app_info", "", (size_t{1} << 30) - 1);
    EXPECT_EQ(read_to_end(fd), "") << "a call without the key";
    close(fd);
  }
  const int held = declare("db_transaction", core.key(), size_t{1} << 30);
  // Its head is read before this call's answer goes out.
  expect_answering(core, "a body of a gigabyte declared");
  const int second = declare("db_transaction", core.key(), size_t{1} << 30);
  const std::string refused = read_to_end(second);
  close(second);
  EXPECT_EQ(http_status(refused), 503) << refused;
  EXPECT_EQ(http_body(refused), "too many request bodies at once");
  expect_answering(core, "a second body of a gigabyte declared");
  EXPECT_LT(resident_bytes(core.pid()), before + (size_t{128} << 20));
  // The body is still awaited: the held call was neither answered nor closed.
  pollfd p{held, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  close(held);
}

// A chunked body holds each chunk's declared size of the shared budget while
// it is read; a caller that hangs up part-way gives its share back. Four
// such hang-ups, each holding a fifth of the budget, leave room for the
// largest bulk call.
TEST(LoopbackHostile, AChunkedBodysShareIsGivenBackWhenItsCallerHangsUp) {
  CoreProcess core;
  const int port = core.port();
  const std::string keyed = "X-Invoke-Key: " + core.key() + "\r\nContent-Type: application/json\r\n";
  char chunk_size[32];
  std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", shell::kBodyBudgetBytes / 5);
  for (int i = 0; i < 4; ++i) {
    const int fd = connect_to(port);
    send_all(fd, http_head(port, "POST /ipc/db_transaction", keyed + "Transfer-Encoding: chunked\r\n") + chunk_size + "{");
    // The hang-up: the core sees the end of the request and closes.
    ::shutdown(fd, SHUT_WR);
    read_to_end(fd);
    close(fd);
  }
  const int held = connect_to(port);
  send_all(held, http_head(port, "POST /ipc/db_transaction", keyed + "Content-Length: " + std::to_string(shell::kMaxBulkBodyBytes) + "\r\n") + "{");
  // Its head is read before this call's answer goes out.
  expect_answering(core, "the hang-ups");
  // Neither refused nor answered: its body is awaited.
  pollfd p{held, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << read_to_end(held);
  close(held);
}

// Only the commands that carry bulk take a body past the ordinary call
// limit: theirs is read whole (and then found not to be JSON), every other
// command's is refused by its head alone.
TEST(LoopbackHostile, OnlyTheCommandsThatCarryBulkTakeABodyPastTheCallLimit) {
  CoreProcess core;
  const int port = core.port();
  // One byte past the ordinary limit, and whitespace only, so that no
  // command gets as far as running.
  const std::string body((size_t{8} << 20) + 1, ' ');
  const struct {
    const char* path;
    bool bulk;
  } cases[] = {
      {"db_transaction", true},       {"plugin:sql%7Cexecute", true}, {"plugin:sql%7Cselect", true},
      {"save_screenshot", true},      {"export_file", true},          {"read_chart_image", true},
      {"deep_read_chart", true},      {"chat_send", true},            {"review_journal", true},
      {"explain_analysis", true},     {"explain_patterns", true},     {"generate_rules", true},
      {"pick_rules", true},           {"app_info", false},            {"chat_cancel", false},
      {"set_api_key", false},         {"mt5_configure", false},       {"restore_backup", false},
      {"auth_sign_in", false},        {"plugin:sql%7Cload", false},   {"plugin:sql%7Cclose", false},
      {"plugin:path%7Cjoin", false},
  };
  for (const auto& c : cases) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0) << c.path;
    const std::string head = http_head(port, std::string("POST /ipc/") + c.path,
                                       "X-Invoke-Key: " + core.key() +
                                           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\n");
    // A refused call is answered from its head: the rest is not sent, and
    // a refusal that came early ends the sending without a signal.
    const std::string sent = c.bulk ? head + body : head + " ";
    for (size_t at = 0; at < sent.size();) {
      const ssize_t n = ::send(fd, sent.data() + at, sent.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // No more is coming: a body still awaited ends here, short.
    ::shutdown(fd, SHUT_WR);
    const std::string reply = read_to_end(fd);
    close(fd);
    EXPECT_EQ(http_status(reply), c.bulk ? 400 : 413) << c.path << "\n" << reply.substr(0, 300);
  }
  expect_answering(core, "the bodies past the call limit");
}

// The shared server as the local sign-in service runs it, with no head
// check of its own: every body keeps to the server's own limit, and the
// bodies held at once to its budget; a request with two Host headers is
// refused whichever comes first.
TEST(LoopbackServer, BodiesKeepToTheServersOwnLimitAndBudget) {
  http::Server server([](std::shared_ptr<http::Exchange> ex) {
    http::Response r;
    r.body = std::to_string(ex->request().body.size());
    ex->respond(std::move(r));
  });
  const int port = server.bind(0);
  ASSERT_GT(port, 0);
  std::thread io([&] { server.run(); });
  const http::Limits limits;
  auto post_declared = [&](size_t length, const std::string& sent) {
    return http_head(port, "POST /", "Connection: close\r\nContent-Length: " + std::to_string(length) + "\r\n") + sent;
  };

  EXPECT_EQ(http_status(raw_http(port, post_declared(limits.max_body + 1, "x"))), 413);
  const std::string whole = raw_http(port, post_declared(limits.max_body, std::string(limits.max_body, 'x')));
  EXPECT_EQ(http_status(whole), 200);
  EXPECT_EQ(http_body(whole), std::to_string(limits.max_body));
  for (std::string hosts : {"Host: evil.example\r\n", "Host: 127.0.0.1\r\n"}) {
    auto twice = raw_http(port, http_head(port, "GET /", hosts + "Connection: close\r\n"));
    EXPECT_EQ(http_status(twice), 400) << twice;
    twice = raw_http(port, "GET / HTTP/1.1\r\n" + hosts + "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(http_status(twice), 400) << twice;
  }

  // As many half-sent bodies as the budget holds are waited for; the next
  // is refused at once, and a body that fits what is left is still read.
  std::vector<int> held;
  for (size_t i = 0; i < limits.body_budget / limits.max_body; ++i) {
    held.push_back(connect_to(port));
    send_all(held.back(), post_declared(limits.max_body, "x"));
  }
  // Each head is read before this answer goes out.
  EXPECT_EQ(http_status(raw_http(port, http_head(port, "GET /", "Connection: close\r\n"))), 200);
  const std::string refused = raw_http(port, post_declared(limits.max_body, "x"));
  EXPECT_EQ(http_status(refused), 503) << refused;
  EXPECT_EQ(http_body(refused), "too many request bodies at once");
  // What a closed one held is given back.
  close(held.back());
  held.pop_back();
  std::string taken;
  do {
    taken = raw_http(port, post_declared(1000, std::string(1000, 'y')));
  } while (http_status(taken) == 503);
  EXPECT_EQ(http_status(taken), 200) << taken;
  for (int fd : held) close(fd);
  server.stop();
  io.join();
}

// A restart lets the calls under way end and answers them with what they
// did; a call that comes once it has begun is refused before anything is
// done. So no call is reported failed yet stored, and none is stored twice
// by being sent again. The journal is held busy here, so the inserts are
// still under way when the restart comes.
TEST(Loopback, ARestartAnswersTheCallsUnderWayAndRefusesTheRestUndone) {
  // A journal of its own.
  static int run = 0;
  const fs::path data_home = test_env().root / ("drain-" + std::to_string(getpid()) + "-" + std::to_string(run++));
  fs::create_directories(data_home);
  const std::string saved_data_home = std::getenv("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  CoreProcess core;
  setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
  const int port = core.port();
  const std::string key = core.key();
  const std::string db = R"("db":"sqlite:vantorell.db")";
  auto sql = [&](const std::string& command, const std::string& query, const Json& values, bool keep_alive = false) {
    const std::string body = "{" + db + R"(,"query":)" + Json(query).dump() + R"(,"values":)" + values.dump() + "}";
    return http_head(port, "POST /ipc/plugin:sql%7C" + command,
                     "X-Invoke-Key: " + key + "\r\nContent-Type: application/json\r\n" +
                         (keep_alive ? "" : "Connection: close\r\n") + "Content-Length: " +
                         std::to_string(body.size()) + "\r\n") +
           body;
  };
  auto insert = [&](const std::string& k, bool keep_alive = false) {
    return sql("execute", "INSERT INTO candle_imports (symbol, timeframe, rows, added) VALUES ($1, 'M5', 0, 0)",
               Json::array({k}), keep_alive);
  };
  ASSERT_EQ(http_status(post(port, "/ipc/plugin:sql%7Cload", key, "{" + db + "}")), 200);

  // Kept-alive connections: one whose answer shows that what was sent
  // before it has been taken and, later, that the restart has begun; one
  // for a call made during the restart.
  const int probe = connect_to(port), late = connect_to(port);
  const std::string app_info = post_request(port, "/ipc/app_info", key, "{}", "Connection: keep-alive\r\n");
  send_all(probe, app_info);
  ASSERT_EQ(http_status(read_reply(probe)), 200);

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((data_home / "com.vantorell.journal.test" / "vantorell.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<int> inserts;
  for (int i = 0; i < 4; ++i) {
    inserts.push_back(connect_to(port));
    send_all(inserts.back(), insert("early-" + std::to_string(i)));
  }
  send_all(probe, app_info);
  ASSERT_EQ(http_status(read_reply(probe)), 200);
  const int restart = connect_to(port);
  send_all(restart, post_request(port, "/ipc/local_data_restart", key, "{}"));
  // The page's version is still answered during a restart; another call is
  // refused once it has begun.
  const std::string support_system =
      post_request(port, "/ipc/support_system", key, "{}", "Connection: keep-alive\r\n");
  std::string refused;
  do {
    send_all(probe, support_system);
    refused = read_reply(probe);
  } while (http_status(refused) == 200);
  EXPECT_EQ(http_status(refused), 503) << refused;
  EXPECT_NE(refused.find("\r\nX-Restarting: 1\r\n"), std::string::npos) << refused;
  std::map<std::string, int> answered;  // key -> status (0: none)
  send_all(late, insert("late", true));
  const std::string late_reply = read_reply(late);
  answered["late"] = http_status(late_reply);
  EXPECT_EQ(http_status(late_reply), 503) << late_reply;
  // Only now is the journal free again.
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  close(probe);
  close(late);
  for (size_t i = 0; i < inserts.size(); ++i) {
    const std::string reply = read_to_end(inserts[i]);
    close(inserts[i]);
    // Taken before the restart: answered with what it did.
    EXPECT_EQ(http_status(reply), 200) << "insert " << i << "\n" << reply;
    answered["early-" + std::to_string(i)] = http_status(reply);
  }
  const std::string restarted = read_to_end(restart);
  close(restart);
  EXPECT_EQ(http_status(restarted), 503) << restarted;
  EXPECT_EQ(core.read_line(), "listening on " + core.url());

  ASSERT_EQ(http_status(post(port, "/ipc/plugin:sql%7Cload", key, "{" + db + "}")), 200);
  const std::string rows =
      raw_http(port, sql("select", "SELECT symbol AS k, count(*) AS n FROM candle_imports GROUP BY symbol", Json::array()));
  ASSERT_EQ(http_status(rows), 200) << rows;
  std::map<std::string, int> stored;
  for (const auto& row : Json::parse(http_body(rows))) stored[row["k"].get<std::string>()] = row["n"].get<int>();
  for (const auto& [k, status] : answered) {
    // Stored exactly when answered so, and never twice.
    EXPECT_EQ(stored.count(k) ? stored[k] : 0, status == 200 ? 1 : 0) << k << " answered " << status;
    stored.erase(k);
  }
  EXPECT_TRUE(stored.empty()) << "stored without an answer: " << stored.begin()->first;
}

namespace {

// What the other side sends until `text` has come (or it closes, or sends
// nothing for a minute: a bound against hanging, not a measure).
std::string read_until(int fd, const std::string& text) {
  std::string out;
  char buf[4096];
  while (out.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

// An event emitted once a stream is open reaches it.
TEST(Loopback, EventsReachTheStream) {
  CoreProcess core;
  const int stream = connect_to(core.port());
  send_all(stream, http_head(core.port(), "GET /events?key=" + core.key(), ""));
  // Open once its own ready message has come.
  std::string got = read_until(stream, "__ready__");
  auto r = post(core.port(), "/ipc/plugin:event%7Cemit", core.key(), R"({"event":"ping","payload":{"n":1}})");
  EXPECT_EQ(http_status(r), 200) << r;
  const std::string ping = R"(data: {"event":"ping","payload":{"n":1}})";
  got += read_until(stream, ping);
  close(stream);
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  EXPECT_NE(got.find(ping), std::string::npos) << got;
}

namespace {

// A stand-in for a server that takes every connection and request and never
// answers (a provider that accepted a chat and went silent, a release site
// that hangs), counting the connections it took.
struct MuteServer : SilentServer {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> taken;
  std::thread acceptor{[this] {
    for (int c; (c = accept(fd, nullptr, nullptr)) >= 0;) {
      std::lock_guard lock(mu);
      taken.push_back(c);
      cv.notify_all();
    }
  }};
  void wait_for(size_t connections) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return taken.size() >= connections; });
  }
  ~MuteServer() {
    shutdown(fd, SHUT_RDWR);
    acceptor.join();
    for (int c : taken) close(c);
  }
};

// A journal of its own for one core: the data home it is started with.
fs::path own_data_home(const std::string& name) {
  static int run = 0;
  const fs::path dir = test_env().root / (name + "-" + std::to_string(getpid()) + "-" + std::to_string(run++));
  fs::create_directories(dir);
  return dir;
}

// Starts the program with these variables set (and the rest as the test's).
std::unique_ptr<CoreProcess> core_with(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [k, v] : env) {
    const char* was = std::getenv(k.c_str());
    saved[k] = was ? std::optional<std::string>(was) : std::nullopt;
    setenv(k.c_str(), v.c_str(), 1);
  }
  auto core = std::make_unique<CoreProcess>();
  for (const auto& [k, v] : saved) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
  return core;
}

// Replies on this connection wait at most a minute: a bound against a test
// that hangs, not a measure.
int connect_with_bound(int port) {
  const int fd = connect_to(port);
  timeval minute{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute);
  return fd;
}

std::string journal_of(const std::string& start_page) {
  std::smatch m;
  return std::regex_search(start_page, m, std::regex(R"re(<meta name="vantorell-journal" content="([0-9a-f]+)")re")) ? m[1].str() : "";
}

}  // namespace

// A restart waits only for the page's writes. What only waits is cut short
// and answered as cancelled, as the page's Stop would: a chat reply and an
// AI read from a provider that took the request and says nothing, the
// update check against a release site that hangs, a page read that would
// run to its time limit. Meanwhile the page's Stop, its version and its
// start page are still answered. A write holds the restart here; everything
// above is answered while it runs, and the restart ends once it is through.
TEST(Loopback, ARestartCutsWhatOnlyWaitsAndAnswersStopMeanwhile) {
  // A connection the program closes fails the test, not the test program.
  signal(SIGPIPE, SIG_IGN);
  MuteServer silent;
  const fs::path data_home = own_data_home("cut");
  const std::string silent_url = "http://127.0.0.1:" + std::to_string(silent.port);
  auto core = core_with({{"XDG_DATA_HOME", data_home.string()},
                         {"VANTORELL_RELEASES_URL", silent_url + "/releases/latest.json"},
                         {"VANTORELL_SQL_TIME_LIMIT_MS", "8000"}});
  const int port = core->port();
  const std::string key = core->key();
  auto call = [&](const std::string& command, const Json& args) {
    const int fd = connect_with_bound(port);
    send_all(fd, post_request(port, "/ipc/" + command, key, args.dump()));
    return fd;
  };
  auto reply_of = [](int fd) {
    const std::string reply = read_to_end(fd);
    close(fd);
    return reply;
  };
  auto sql = [&](const std::string& command, const std::string& query) {
    return call("plugin:sql%7C" + command,
                Json{{"db", "sqlite:vantorell.db"}, {"query", query}, {"values", Json::array()}});
  };
  ASSERT_EQ(http_status(post(port, "/ipc/plugin:sql%7Cload", key, R"({"db":"sqlite:vantorell.db"})")), 200);
  ASSERT_EQ(http_status(reply_of(sql("execute", "INSERT INTO tags (name) VALUES ('in the log')"))), 200);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data_home / "com.vantorell.journal.test" / "vantorell.db").c_str(), &other), SQLITE_OK);

  // Kept-alive connections for the calls made during the restart.
  const int probe = connect_with_bound(port), page = connect_with_bound(port);
  const std::string keep = "Connection: keep-alive\r\n";

  // A read that runs until its time limit; under way once it holds the
  // journal's log.
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
  const int read = sql("select", endless + "SELECT count(*) AS n FROM c WHERE x > (SELECT count(*) FROM tags)");
  auto log_in_use = [&] {
    bool busy = false;
    sqlite3_exec(
        other, "PRAGMA wal_checkpoint(TRUNCATE)",
        [](void* out, int, char** values, char**) {
          *static_cast<bool*>(out) = values[0] && std::string(values[0]) != "0";
          return 0;
        },
        &busy, nullptr);
    return busy;
  };
  while (!log_in_use()) {
  }
  // Three calls to the silent server, each under way once it has connected.
  const Json config = {{"kind", "local"}, {"baseUrl", silent_url + "/v1"}, {"model", "m"}};
  const int chat = call("chat_send", {{"request",
                                       {{"requestId", "r-1"},
                                        {"config", config},
                                        {"messages", Json::array({{{"role", "user"}, {"content", "Hello"}}})},
                                        {"context", ""}}}});
  const int coach = call("explain_analysis", {{"config", config}, {"prompt", "Explain."}});
  const int check = call("update_check", Json::object());
  silent.wait_for(3);
  // A write that runs until its time limit; under way once it holds the
  // journal's write lock.
  const int write = sql("execute", endless + "INSERT INTO tags (name) SELECT 'never' FROM c WHERE x < 0");
  // The write ends by its own limit, which counts processor time: on a busy
  // machine that comes long after any fixed wait, so its answer is awaited
  // without one.
  const timeval unbounded{0, 0};
  setsockopt(write, SOL_SOCKET, SO_RCVTIMEO, &unbounded, sizeof unbounded);
  while (sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  const int restart = call("local_data_restart", Json::object());
  std::string refused;
  do {
    send_all(probe, post_request(port, "/ipc/support_system", key, "{}", keep));
    refused = read_reply(probe);
  } while (http_status(refused) == 200);
  EXPECT_EQ(http_status(refused), 503) << refused;

  // Cut short, each with its cancelled answer.
  const std::string chat_reply = reply_of(chat);
  EXPECT_EQ(http_status(chat_reply), 200) << chat_reply;
  Json chat_value = Json::parse(http_body(chat_reply), nullptr, false);
  if (!chat_value.is_object()) chat_value = Json::object();
  EXPECT_EQ(chat_value.value("cancelled", false), true) << chat_reply;
  EXPECT_EQ(chat_value.value("text", "?"), "") << chat_reply;
  for (const auto& [what, fd] : {std::pair<const char*, int>{"explain_analysis", coach}, {"update_check", check}}) {
    const std::string reply = reply_of(fd);
    EXPECT_EQ(http_status(reply), 400) << what << "\n" << reply;
    EXPECT_NE(http_body(reply).find("Cancelled: Vantorell is restarting."), std::string::npos) << what << "\n" << reply;
  }
  const std::string read_reply_text = reply_of(read);
  EXPECT_EQ(http_status(read_reply_text), 400) << read_reply_text;
  EXPECT_EQ(http_body(read_reply_text),
            Json("the statement was stopped because the database was closed or loaded again").dump());

  // Answered while the restart waits for the write.
  send_all(page, post_request(port, "/ipc/app_info", key, "{}", keep));
  const std::string info = read_reply(page);
  EXPECT_EQ(http_status(info), 200) << info;
  send_all(page, post_request(port, "/ipc/chat_cancel", key, R"({"requestId":"r-2"})", keep));
  const std::string stop = read_reply(page);
  EXPECT_EQ(http_status(stop), 200) << stop;
  EXPECT_EQ(http_body(stop), "null");
  send_all(page, http_head(port, "GET /", keep));
  const std::string start_page = read_reply(page);
  EXPECT_EQ(http_status(start_page), 200) << start_page.substr(0, 300);
  EXPECT_NE(journal_of(start_page), "");

  // The write ends at its time limit, answered so; then the program starts
  // again.
  const std::string written = reply_of(write);
  EXPECT_EQ(http_status(written), 400) << written;
  EXPECT_EQ(http_body(written), Json(vantorell::db::kStatementTooLong).dump());
  EXPECT_EQ(core->read_line(std::chrono::seconds(120)), "listening on " + core->url());
  close(restart);
  close(probe);
  close(page);
}

// A page names the journal it was opened on with every call. After a
// restart (another account's journal) a call of a page opened before it is
// refused, stores nothing and tells the page to load again; the page loaded
// again works on the journal now open. Callers that are not a page name
// none and are served.
TEST(Loopback, ACallOfAPageOpenedOnAnotherJournalIsRefusedUndone) {
  auto core = core_with({{"XDG_DATA_HOME", own_data_home("journal").string()}});
  const int port = core->port();
  const std::string key = core->key();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  auto insert = [&](const std::string& journal) {
    static int n = 0;
    const std::string header = journal.empty() ? "" : "X-Journal: " + journal + "\r\n";
    const Json args = {{"db", "sqlite:vantorell.db"},
                       {"query", "INSERT INTO tags (name) VALUES ($1)"},
                       {"values", Json::array({"x" + std::to_string(n++)})}};
    return post(port, "/ipc/plugin:sql%7Cexecute", key, args.dump(), header);
  };
  auto stored = [&] {
    const std::string r = post(port, "/ipc/plugin:sql%7Cselect", key,
                               R"({"db":"sqlite:vantorell.db","query":"SELECT count(*) AS n FROM tags","values":[]})");
    return http_status(r) == 200 ? Json::parse(http_body(r))[0]["n"].get<int>() : -1;
  };
  const std::string before = journal_of(get(port, "/", host));
  ASSERT_NE(before, "");
  EXPECT_EQ(journal_of(get(port, "/journal/new", host)), before);
  ASSERT_EQ(http_status(post(port, "/ipc/plugin:sql%7Cload", key, R"({"db":"sqlite:vantorell.db"})")), 200);
  EXPECT_EQ(http_status(insert(before)), 200);

  EXPECT_EQ(http_status(post(port, "/ipc/local_data_restart", key, "{}")), 503);
  ASSERT_EQ(core->read_line(), "listening on " + core->url());
  const std::string after = journal_of(get(port, "/", host));
  ASSERT_NE(after, "");
  EXPECT_NE(after, before);
  ASSERT_EQ(http_status(post(port, "/ipc/plugin:sql%7Cload", key, R"({"db":"sqlite:vantorell.db"})")), 200);

  // Of the page opened before, and of one named nowhere.
  for (const std::string& journal : {before, std::string(48, '0')}) {
    const std::string refused = insert(journal);
    EXPECT_EQ(http_status(refused), 409) << refused;
    EXPECT_NE(refused.find("\r\nX-Journal-Changed: 1\r\n"), std::string::npos) << refused;
    EXPECT_EQ(http_body(refused),
              Json("This page was opened on a journal that is no longer the open one (another account's, or one "
                   "since restored). Nothing was done; the page loads again.")
                  .dump());
  }
  EXPECT_EQ(stored(), 1);
  EXPECT_EQ(http_status(insert(after)), 200);
  EXPECT_EQ(http_status(insert("")), 200);
  EXPECT_EQ(stored(), 3);
}
