// The core's rows of the speed table, each printed beside a baseline measured
// in this same run and as the ratio to it:
//   - one call on a kept-alive connection (`app_info`, a one-row select)
//     against a bare cpp-httplib echo server with TCP_NODELAY;
//   - a `db_transaction` of 100,000 candle inserts against the SQLite C API
//     inserting the same rows with one prepared statement in one transaction;
//   - the main script over browser mode with `Accept-Encoding: br` against
//     the same request with `identity`;
//   - resident memory of the program after the batch against its idle figure,
//     and its peak against the size of the batch's JSON.
// Everything goes through the page's road: the test program in browser mode,
// HTTP on loopback, the router, the command or the SQL channel.
//
//   bench_db_batch         (runs the vantorell-test program of its own build)
//   bench_db_batch --raw [rows]
//                          prints only the SQLite C API's rows per second
//                          for that many rows (100,000 unless given), the
//                          median of three runs: the baseline of the candle
//                          import benches
#include <httplib.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "db/migrations.h"
#include "db/sqlite.h"
#include "shell/json.h"
#include "support/test_env.h"

using vantorell::Json;
using vantorell::testing::CoreProcess;
using namespace vantorell::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100'000;
constexpr int kCalls = 1'000;
const char* kInsert =
    "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (symbol, timeframe, ts) DO NOTHING";

struct Candle {
  int64_t ts;
  double open, high, low, close;
  int64_t volume;
};

Candle candle(int64_t base, int i) {
  double open = 2000.0 + (i % 500) * 0.1;
  return {base + int64_t{i} * 300, open, open + 1.5, open - 1.2, open + 0.4, 100 + i % 50};
}

// The baseline of a call: a bare cpp-httplib server that echoes the body,
// with TCP_NODELAY on its sockets, driven by the same client.
double echo_call_ms(const std::string& body) {
  httplib::Server server;
  server.set_socket_options([](socket_t sock) {
    int one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  });
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  for (int i = 0; i < 50; ++i) cli.Post("/echo", body, "application/json");
  double t = median_ms(kCalls, [&] {
    if (!cli.Post("/echo", body, "application/json")) throw std::runtime_error("echo failed");
  });
  server.stop();
  serving.join();
  return t;
}

// Rows per second of the SQLite C API alone: the journal's schema in a file
// of its own (same library, same journal mode), one prepared statement, one
// transaction.
double raw_insert_rate(int rows) {
  fs::path file = fs::temp_directory_path() / ("vantorell-bench-raw-" + std::to_string(getpid()) + ".db");
  double rate = 0;
  {
    auto conn = vantorell::db::Connection::open(file, {.create = true});
    conn->exec("PRAGMA journal_mode = WAL");
    vantorell::db::run_migrations(*conn, vantorell::db::migrations());
    sqlite3* db = conn->handle();
    auto start = Clock::now();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    for (int i = 0; i < rows; ++i) {
      Candle c = candle(1'600'000'000, i);
      sqlite3_bind_text(stmt, 1, "XAUUSD", -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, "M5", -1, SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 3, c.ts);
      sqlite3_bind_double(stmt, 4, c.open);
      sqlite3_bind_double(stmt, 5, c.high);
      sqlite3_bind_double(stmt, 6, c.low);
      sqlite3_bind_double(stmt, 7, c.close);
      sqlite3_bind_int64(stmt, 8, c.volume);
      if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error("commit");
    rate = rows / (ms(Clock::now() - start) / 1000.0);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  return rate;
}

class Bridge {
 public:
  explicit Bridge(const CoreProcess& core) : core_(core), cli_("127.0.0.1", core.port()) {
    cli_.set_keep_alive(true);
    cli_.set_tcp_nodelay(true);
    cli_.set_read_timeout(600, 0);
    cli_.set_decompress(false);
  }
  Json invoke(const std::string& path, const std::string& body) {
    httplib::Headers headers = {{"X-Invoke-Key", core_.key()}};
    auto res = cli_.Post("/ipc/" + path, headers, body, "application/json");
    if (!res) throw std::runtime_error("no reply for " + path);
    Json value = Json::parse(res->body);
    if (res->status != 200) throw std::runtime_error(path + " failed: " + value.dump());
    return value;
  }
  httplib::Client& client() { return cli_; }

 private:
  const CoreProcess& core_;
  httplib::Client cli_;
};

std::string batch_body(int64_t base) {
  Json statements = Json::array();
  for (int i = 0; i < kRows; ++i) {
    Candle c = candle(base, i);
    statements.push_back({{"sql", kInsert},
                          {"values", {"XAUUSD", "M5", c.ts, c.open, c.high, c.low, c.close, c.volume}}});
  }
  return Json{{"statements", statements}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::string(argv[1]) == "--raw") {
      const int rows = argc > 2 ? std::stoi(argv[2]) : kRows;
      // One run is short enough for a passing burst of disk work to move it.
      std::vector<double> rates;
      for (int i = 0; i < 3; ++i) rates.push_back(raw_insert_rate(rows));
      std::sort(rates.begin(), rates.end());
      std::printf("%.0f\n", rates[1]);
      return 0;
    }
    CoreProcess core;
    Bridge bridge(core);
    const std::string load = "plugin%3Asql%7Cload", select = "plugin%3Asql%7Cselect";
    bridge.invoke(load, Json{{"db", "sqlite:vantorell.db"}}.dump());

    std::printf("speed of the core, each beside its baseline measured now (ratio = now / baseline):\n");

    // One call on a kept-alive connection.
    const std::string info_body = "{}";
    const std::string select_body = Json{{"db", "sqlite:vantorell.db"},
                                         {"query", "SELECT value FROM settings WHERE key = $1"},
                                         {"values", {"theme"}}}
                                        .dump();
    for (int i = 0; i < 50; ++i) {
      bridge.invoke("app_info", info_body);
      bridge.invoke(select, select_body);
    }
    double info = median_ms(kCalls, [&] { bridge.invoke("app_info", info_body); });
    double one_row = median_ms(kCalls, [&] { bridge.invoke(select, select_body); });
    double echo = echo_call_ms(select_body);
    row("app_info call, kept-alive (median)", info, echo, "ms", "<= 1.5");
    row("one-row plugin:sql|select, kept-alive (median)", one_row, echo, "ms", "<= 2");

    // The main script, stored Brotli against plain bytes.
    auto page = bridge.client().Get("/");
    std::smatch m;
    std::string html = page ? page->body : "";
    if (std::regex_search(html, m, std::regex("/assets/index-[^\"']+\\.js"))) {
      const std::string script = m.str();
      auto fetch = [&](const char* encoding) {
        return median_ms(20, [&] {
          auto res = bridge.client().Get(script, {{"Accept-Encoding", encoding}});
          if (!res || res->status != 200) throw std::runtime_error("no main script");
        });
      };
      fetch("br");
      double br = fetch("br");
      double identity = fetch("identity");
      row("main script with Accept-Encoding: br", br, identity, "ms", "<= 3 (vs identity)");
    } else {
      std::printf("  main script: not found in the page (interface not built?)\n");
    }

    // A batch of 100,000 inserts, and the memory it leaves behind.
    const double raw = raw_insert_rate(kRows);
    std::vector<double> rates;
    Memory idle = settled_memory_of(core.pid()), after;
    double peak = 0;
    size_t json_mib = 0;
    for (int run = 0; run < 3; ++run) {
      const std::string body = batch_body(1'600'000'000 + int64_t{run} * kRows * 300);
      json_mib = body.size();
      reset_peak(core.pid());
      auto start = Clock::now();
      Json ids = bridge.invoke("db_transaction", body);
      rates.push_back(kRows / (ms(Clock::now() - start) / 1000.0));
      if (ids.size() != kRows) throw std::runtime_error("short reply");
      after = settled_memory_of(core.pid());
      peak = std::max(peak, after.peak);
    }
    std::sort(rates.begin(), rates.end());
    const double batch_mib = static_cast<double>(json_mib) / (1024.0 * 1024.0);
    row("db_transaction of 100,000 inserts (rows/s)", rates[1], raw, "rows/s", ">= 0.5");
    row("resident after the batches over idle (MiB)", after.rss - idle.rss, 20, "MiB", "<= 1 (20 MiB)");
    row("peak resident over idle / batch JSON (MiB)", peak - idle.rss, batch_mib, "MiB", "<= 2");
    std::printf("  (idle %.1f MiB, after %.1f MiB, peak %.1f MiB, batch JSON %.1f MiB)\n", idle.rss, after.rss, peak,
                batch_mib);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
