// Prints how fast a backup and a restore of a large journal run (50,000
// trades, 2,000 screenshot files, about 1 GB in all), each as a share of the
// speed of `cp -r` copying the same tree in the same run. Both go through the
// page's road: the program in browser mode, HTTP on loopback.
//
//   bench_backups   (VANTORELL_BENCH_SHOT_KB sets the size of each screenshot, 500 by default)
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

double seconds_of(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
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

}  // namespace

int main() {
  try {
    const int shot_kb = std::getenv("VANTORELL_BENCH_SHOT_KB") ? std::atoi(std::getenv("VANTORELL_BENCH_SHOT_KB")) : 500;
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

    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const double cp_data = seconds_of([&] { cp_r(data, scratch / "data"); });
    std::string folder;
    const double backup = seconds_of([&] {
      folder = invoke(cli, core, "prepare_backup", {{"stamp", "bench"}}).get<std::string>();
      invoke(cli, core, "plugin%3Asql%7Cexecute",
             {{"db", key}, {"query", "VACUUM INTO $1"}, {"values", {folder + "/vantorell.db"}}});
    });
    const double cp_backup = seconds_of([&] { cp_r(folder, scratch / "backup"); });
    const double restore = seconds_of([&] { invoke(cli, core, "restore_backup", {{"folder", folder}}); });

    std::printf("cp -r of the data folder:   %8.2f s\n", cp_data);
    std::printf("backup (prepare + VACUUM):  %8.2f s   speed %5.0f %% of cp -r (goal >= 50 %%)\n", backup,
                100.0 * cp_data / backup);
    std::printf("cp -r of the backup folder: %8.2f s\n", cp_backup);
    std::printf("restore_backup:             %8.2f s   speed %5.0f %% of cp -r (goal >= 50 %%)\n", restore,
                100.0 * cp_backup / restore);
    fs::remove_all(scratch);
    fs::remove_all(backups);
    fs::remove_all(data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_backups: %s\n", e.what());
    return 1;
  }
}
