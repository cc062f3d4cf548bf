// The analysis pages' whole candle series in one reply: a million M5 bars
// read through the page's road (the test program in browser mode, HTTP on
// loopback, the SQL channel's select), beside the sqlite3 shell writing the
// same rows of the same file as JSON (`.mode json`), measured in this run:
//   - the reply's time against the shell's time (goal: at most 2x);
//   - the program's peak resident memory over its idle figure against the
//     reply's bytes (goal: at most 2x).
//
//   bench_series_reply [bars]     (1,000,000 unless given; needs sqlite3)
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "shell/json.h"
#include "support/test_env.h"

using vantorell::Json;
using vantorell::testing::CoreProcess;
using namespace vantorell::bench;
namespace fs = std::filesystem;

namespace {

const char* kSeries = "SELECT ts, open, high, low, close FROM candles WHERE symbol = 'XAUUSD' AND timeframe = 'M5' ORDER BY ts";

// The sqlite3 shell writing the rows as JSON, its output thrown away.
void shell_json(const fs::path& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execlp("sqlite3", "sqlite3", "-readonly", file.c_str(), "-cmd", ".mode json", kSeries, nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the sqlite3 shell failed");
}

}  // namespace

int main(int argc, char** argv) {
  const long bars = argc > 1 ? std::stol(argv[1]) : 1'000'000;
  fs::remove_all(vantorell::testing::app_data());
  CoreProcess core;
  httplib::Client cli("127.0.0.1", core.port());
  cli.set_keep_alive(true);
  cli.set_read_timeout(600, 0);
  std::string last_body;
  auto invoke = [&](const std::string& path, const Json& args) {
    auto res = cli.Post("/ipc/" + path, {{"X-Invoke-Key", core.key()}}, args.dump(), "application/json");
    if (!res || res->status != 200) throw std::runtime_error(path + " failed");
    last_body = std::move(res->body);
  };
  auto sql = [&](const char* command, const std::string& query) {
    invoke(std::string("plugin%3Asql%7C") + command,
           {{"db", "sqlite:vantorell.db"}, {"query", query}, {"values", Json::array()}});
  };
  invoke("plugin%3Asql%7Cload", {{"db", "sqlite:vantorell.db"}});
  sql("execute", "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x + 1 < " + std::to_string(bars) +
                     ") INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) "
                     "SELECT 'XAUUSD', 'M5', 1600000000 + x * 300, 2000 + (x % 500) * 0.1, 2001.5 + (x % 500) * 0.1, "
                     "1998.8 + (x % 500) * 0.1, 2000.4 + (x % 500) * 0.1, 100 + x % 50 FROM c");
  sql("execute", "PRAGMA wal_checkpoint(TRUNCATE)");
  const fs::path file = vantorell::testing::app_data() / "vantorell.db";

  // Warm both: the file's pages in the system's cache, the program's pool.
  sql("select", kSeries);
  shell_json(file);
  last_body.clear();
  last_body.shrink_to_fit();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Memory idle = memory_of(core.pid());

  double peak = 0;
  size_t reply_bytes = 0;
  const double reply_ms = median_ms(3, [&] {
    reset_peak(core.pid());
    sql("select", kSeries);
    peak = std::max(peak, memory_of(core.pid()).peak);
    reply_bytes = last_body.size();
    last_body.clear();
    last_body.shrink_to_fit();
  });
  const double shell_ms = median_ms(3, [&] { shell_json(file); });

  std::printf("series of %ld M5 bars in one reply (%.1f MiB of JSON)\n", bars, reply_bytes / 1048576.0);
  row("reply time / sqlite3 shell .mode json (ms)", reply_ms, shell_ms, "ms", "<= 2");
  row("peak resident over idle / reply bytes (MiB)", peak - idle.rss, reply_bytes / 1048576.0, "MiB", "<= 2");
  std::printf("  (idle %.1f MiB, peak %.1f MiB)\n", idle.rss, peak);
  return 0;
}
