// Prints how fast the journal takes a large statement batch and how long a
// one-row query takes, both measured through the page's road: the program in
// browser mode, HTTP on loopback, the router, the SQL channel.
//
//   bench_db_batch   (runs the vantorell-test program of its own build)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/json.h"
#include "support/test_env.h"

using vantorell::Json;
using vantorell::testing::CoreProcess;
using Clock = std::chrono::steady_clock;

namespace {

Json invoke(httplib::Client& cli, const CoreProcess& core, const std::string& path, const Json& args) {
  httplib::Headers headers = {{"X-Invoke-Key", core.key()}};
  auto res = cli.Post("/ipc/" + path, headers, args.dump(), "application/json");
  if (!res) throw std::runtime_error("no reply for " + path);
  Json value = Json::parse(res->body);
  if (res->status != 200) throw std::runtime_error(path + " failed: " + value.dump());
  return value;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  try {
    // The test program in browser mode, in a private home of its own.
    CoreProcess core;
    httplib::Client cli("127.0.0.1", core.port());
    cli.set_read_timeout(300, 0);
    const std::string load = "plugin%3Asql%7Cload", select = "plugin%3Asql%7Cselect";
    invoke(cli, core, load, {{"db", "sqlite:vantorell.db"}});

    constexpr int kStatements = 10000;
    std::printf("db_transaction, %d candle inserts per batch (through the bridge):\n", kStatements);
    for (int run = 0; run < 3; ++run) {
      Json statements = Json::array();
      const int64_t base = 1'600'000'000 + int64_t{run} * kStatements * 300;
      for (int i = 0; i < kStatements; ++i) {
        double open = 2000.0 + (i % 500) * 0.1;
        statements.push_back(
            {{"sql",
              "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (symbol, timeframe, ts) DO NOTHING"},
             {"values", {"XAUUSD", "M5", base + int64_t{i} * 300, open, open + 1.5, open - 1.2, open + 0.4, 100 + i % 50}}});
      }
      const Json args = {{"statements", statements}};
      auto start = Clock::now();
      Json ids = invoke(cli, core, "db_transaction", args);
      double took = ms(Clock::now() - start);
      if (ids.size() != kStatements) throw std::runtime_error("short reply");
      std::printf("  run %d: %8.1f ms  %10.0f statements/s\n", run + 1, took, kStatements / (took / 1000.0));
    }

    constexpr int kQueries = 1000;
    const Json query = {{"db", "sqlite:vantorell.db"},
                        {"query", "SELECT value FROM settings WHERE key = $1"},
                        {"values", {"theme"}}};
    for (int i = 0; i < 50; ++i) invoke(cli, core, select, query);  // warm the connection and its cache
    std::vector<double> times;
    for (int i = 0; i < kQueries; ++i) {
      auto start = Clock::now();
      invoke(cli, core, select, query);
      times.push_back(ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("one-row select round trip (%d calls): median %.3f ms, p95 %.3f ms, max %.3f ms\n", kQueries,
                times[kQueries / 2], times[kQueries * 95 / 100], times.back());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
