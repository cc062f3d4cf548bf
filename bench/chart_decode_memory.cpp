// Prints the peak memory of preparing a large screenshot for a vision model
// beside the size of its decoded pixels: a 16,000 x 8,000 RGB PNG (384 MB of
// pixels) alone, and three of them prepared at once. Each measurement runs in
// a fresh process of this program, whose own size before the work is the
// baseline. Goal: the peak stays under twice the decoded image's size.
//
//   bench_chart_decode_memory
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/chart_image.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

constexpr uint32_t kWidth = 16000, kHeight = 8000;

// A chart as a screenshot shows it: a flat background, a grid and candles.
void write_chart_png(const fs::path& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t{kWidth} * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool grid = x % 400 == 0 || y % 400 == 0;
      const uint32_t candle = x / 40;
      const uint32_t mid = 4000 + (candle * 7919 % 3000) - 1500;
      const bool body = x % 40 > 8 && x % 40 < 32 && y + 200 > mid && y < mid + 200;
      uint8_t* p = &row[size_t{x} * 3];
      p[0] = body ? (candle % 2 ? 38 : 239) : grid ? 42 : 19;
      p[1] = body ? (candle % 2 ? 166 : 83) : grid ? 46 : 23;
      p[2] = body ? (candle % 2 ? 154 : 80) : grid ? 56 : 33;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

// VmRSS or VmHWM of this process, in bytes.
long long status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoll(line.substr(std::strlen(field))) * 1024;
  return -1;
}

// Child side: prepares `copies` images at once, prints baseline and peak.
int measure(const fs::path& path, int copies) {
  // The pool and the decoders' own set-up, paid before the baseline is read.
  vantorell::ai::prepare_chart_image(path.parent_path() / "warm.png", 1600);
  const long long before = status_bytes("VmRSS:");
  std::vector<std::thread> threads;
  bool ok = true;
  for (int i = 0; i < copies; ++i)
    threads.emplace_back([&] {
      auto r = vantorell::ai::prepare_chart_image(path, 1600);
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        ok = false;
      }
    });
  for (auto& t : threads) t.join();
  std::printf("%lld %lld\n", before, status_bytes("VmHWM:"));
  return ok ? 0 : 1;
}

// Runs this program again to measure in a fresh process.
std::pair<long long, long long> run_child(const fs::path& path, int copies) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string(), file = path.string(), n = std::to_string(copies);
  char* argv[] = {self.data(), file.data(), n.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t got;
  while ((got = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the preparation failed");
  std::istringstream in(text);
  long long before = 0, peak = 0;
  in >> before >> peak;
  return {before, peak};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3) return measure(argv[1], std::stoi(argv[2]));
    const fs::path dir = vantorell::testing::test_env().root / "decode_bench";
    fs::create_directories(dir);
    const fs::path path = dir / "chart.png";
    std::printf("writing a %u x %u chart PNG...\n", kWidth, kHeight);
    write_chart_png(path);
    {
      // A small image for the child's warm-up.
      FILE* f = fopen((dir / "warm.png").c_str(), "wb");
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_init_io(png, f);
      png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
      png_write_info(png, info);
      std::vector<uint8_t> row(24, 100);
      for (int y = 0; y < 8; ++y) png_write_row(png, row.data());
      png_write_end(png, nullptr);
      png_destroy_write_struct(&png, &info);
      fclose(f);
    }
    const double decoded = double(kWidth) * kHeight * 3;
    for (int copies : {1, 3}) {
      auto [before, peak] = run_child(path, copies);
      const double extra = double(peak - before);
      std::printf("prepare_chart_image, %d at once, %u x %u PNG (%.0f MB decoded): peak %.0f MB above the process's "
                  "%.0f MB, %.2fx the decoded size (goal: under 2x)\n",
                  copies, kWidth, kHeight, decoded / 1e6, extra / 1e6, before / 1e6, extra / decoded);
    }
    fs::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
}
