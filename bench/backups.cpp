// Prints how fast a backup and a restore of a large journal run (50,000
// trades, 2,000 screenshot files, about 1 GB in all), each as a share of the
// speed of `cp -r` copying the same tree in the same run. Both go through the
// page's road: the program in browser mode, HTTP on loopback.
//
// Each side starts from the same cache state: everything written before it
// is flushed to disk first (a restore timed while gigabytes of earlier
// copies are still being written back measures the disk's backlog, not the
// restore), and the tree it reads has just been read or written, so both
// read it from memory. Then one more restore runs inside this process with
// its phases timed.
//
//   bench_backups   (VANTORELL_BENCH_SHOT_KB sets the size of each screenshot, 500 by default;
//                    VANTORELL_BENCH_ROUNDS the number of backup and restore rounds, 3 by default)
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backups/restore.h"
#include "db/database.h"
#include "shell/json.h"
#include "support/test_env.h"

using vantorell::Json;
using vantorell::testing::CoreProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

Json invoke(httplib::Client& cli, const CoreProcess& core, const std::string& path, const Json& args) {
  auto res = cli.Post("/ipc/" + path, {{"X-Invoke-Key", core.key()}}, args.dump(), "application/json");
  if (!res) throw std::runtime_error("no reply for " + path);
  Json value = Json::parse(res->body);
  if (res->status != 200) throw std::runtime_error(path + " failed: " + value.dump());
  return value;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Flushed first, so no step pays for the write-back of the one before.
double timed(const std::function<void()>& fn) {
  ::sync();
  const auto start = Clock::now();
  fn();
  return seconds_since(start);
}

void cp_r(const fs::path& from, const fs::path& to) {
  std::string a = "cp", b = "-r", c = from.string(), d = to.string();
  char* argv[] = {a.data(), b.data(), c.data(), d.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("cp failed to start");
  int status = 0;
  waitpid(pid, &status, 0);
  if (status != 0) throw std::runtime_error("cp failed");
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

}  // namespace

int main() {
  try {
    const int shot_kb = env_int("VANTORELL_BENCH_SHOT_KB", 500);
    const int rounds = env_int("VANTORELL_BENCH_ROUNDS", 3);
    CoreProcess core;
    const fs::path data = vantorell::testing::app_data();
    const fs::path backups = vantorell::testing::test_env().home / "Documents" / "Vantorell Test Backups";
    const fs::path scratch = vantorell::testing::test_env().root / "bench-cp";
    httplib::Client cli("127.0.0.1", core.port());
    cli.set_read_timeout(3600, 0);
    const std::string key = "sqlite:vantorell.db";
    invoke(cli, core, "plugin%3Asql%7Cload", {{"db", key}});

    constexpr int kTrades = 50000, kShots = 2000;
    std::string image(size_t(shot_kb) * 1024, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = char((i * 2654435761u) >> 13);
    Json statements = Json::array();
    for (int i = 0; i < kShots; ++i) {
      const std::string stored = "2026/" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "/" +
                                 std::to_string(1000 + i) + ".png";
      vantorell::testing::write_file(data / "screenshots" / stored, image);
      statements.push_back({{"sql", "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, $2, 'H1')"},
                            {"values", {stored, "2026-03-02T10:00"}}});
    }
    invoke(cli, core, "db_transaction", {{"statements", statements}});
    for (int batch = 0; batch < kTrades / 10000; ++batch) {
      statements = Json::array();
      for (int i = 0; i < 10000; ++i)
        statements.push_back({{"sql", "INSERT INTO trades (opened_at, direction, entry, notes) VALUES ($1, 'BUY', $2, $3)"},
                              {"values", {"2026-03-02T10:00", 2000.0 + i * 0.01, "a note about the trade, its plan and its outcome"}}});
      invoke(cli, core, "db_transaction", {{"statements", statements}});
    }
    std::printf("journal: %d trades, %d screenshots of %d KB\n", kTrades, kShots, shot_kb);

    auto make_backup = [&](const std::string& stamp) {
      const std::string folder = invoke(cli, core, "prepare_backup", {{"stamp", stamp}}).get<std::string>();
      invoke(cli, core, "plugin%3Asql%7Cexecute",
             {{"db", key}, {"query", "VACUUM INTO $1"}, {"values", {folder + "/vantorell.db"}}});
      return fs::path(folder);
    };
    std::vector<double> backup_speeds, restore_speeds;
    for (int round = 1; round <= rounds; ++round) {
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      const double cp_data = timed([&] { cp_r(data, scratch / "data"); });
      fs::remove_all(scratch / "data");
      fs::path folder;
      const double backup = timed([&] { folder = make_backup("bench " + std::to_string(round)); });
      const double cp_before = timed([&] { cp_r(folder, scratch / "backup"); });
      fs::remove_all(scratch / "backup");
      const double restore = timed([&] { invoke(cli, core, "restore_backup", {{"folder", folder.string()}}); });
      // The replaced files are deleted behind the reply, under the restore
      // lock; a second restore (of no folder) returns once they are gone, so
      // the next step does not share the disk with them.
      cli.Post("/ipc/restore_backup", {{"X-Invoke-Key", core.key()}}, Json{{"folder", (backups / "none").string()}}.dump(),
               "application/json");
      // The copy is timed on both sides of the restore and the faster one is
      // the baseline, so a slow moment of the shared disk never flatters the
      // restore.
      const double cp_after = timed([&] { cp_r(folder, scratch / "backup"); });
      fs::remove_all(scratch / "backup");
      const double cp_backup = std::min(cp_before, cp_after);
      std::printf("round %d: backup  %6.2f s, cp -r of the data folder   %6.2f s: speed %4.0f %% of cp -r (goal >= 50 %%)\n",
                  round, backup, cp_data, 100.0 * cp_data / backup);
      std::printf("round %d: restore %6.2f s, cp -r of the backup folder %6.2f s: speed %4.0f %% of cp -r (goal >= 50 %%)\n",
                  round, restore, cp_backup, 100.0 * cp_backup / restore);
      backup_speeds.push_back(100.0 * cp_data / backup);
      restore_speeds.push_back(100.0 * cp_backup / restore);
      fs::remove_all(folder);
    }
    // The disk is shared with whatever else runs; the middle round says more
    // than any single one.
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    std::printf("median of %d rounds: backup %4.0f %%, restore %4.0f %% of cp -r (goal >= 50 %%)\n", rounds,
                median(backup_speeds), median(restore_speeds));

    // The same restore inside this process, its phases marked by the points
    // where a killed restore would be left half done.
    const fs::path folder = make_backup("bench phases");
    std::vector<std::pair<std::string, Clock::time_point>> marks;
    vantorell::backups::set_phase_hook([&](std::string_view at) { marks.emplace_back(std::string(at), Clock::now()); });
    auto pool = std::make_shared<vantorell::db::Pool>(data / "vantorell.db");
    ::sync();
    const auto start = Clock::now();
    const auto restored = vantorell::backups::restore_worker(pool, data, folder);
    restored.replaced.remove();
    marks.emplace_back("end", Clock::now());
    const double total = seconds_since(start);
    const char* names[] = {"old paths read, journal written", "database staged and migrated, screenshots copied",
                           "live tables replaced, staging removed", "replaced screenshot files deleted, after the reply"};
    auto from = start;
    for (size_t i = 0; i < marks.size() && i < std::size(names); ++i) {
      const double s = std::chrono::duration<double>(marks[i].second - from).count();
      std::printf("  phase %-52s %6.2f s  %3.0f %%\n", names[i], s, 100.0 * s / total);
      from = marks[i].second;
    }
    std::printf("  restore inside the process: %6.2f s, of which %.2f s before the reply\n", total,
                std::chrono::duration<double>(marks[2].second - start).count());
    pool->close();
    fs::remove_all(scratch);
    fs::remove_all(backups);
    fs::remove_all(data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_backups: %s\n", e.what());
    return 1;
  }
}
