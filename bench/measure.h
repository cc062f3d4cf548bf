#pragma once
// What the core's benchmarks measure with: timings as medians, the printed
// row of a figure beside its baseline, and a process's resident memory.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vantorell::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline void row(const char* what, double now, double baseline, const char* unit, const char* goal) {
  std::printf("  %-46s %12.3f %-10s baseline %12.3f %-10s ratio %7.2f   goal %s\n", what, now, unit, baseline, unit,
              now / baseline, goal);
}

// Median of `n` timed runs of `fn`.
template <class Fn>
double median_ms(int n, Fn&& fn) {
  std::vector<double> times;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    fn();
    times.push_back(ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Resident and peak resident memory of a process, in MiB.
struct Memory {
  double rss = 0, peak = 0;
};

inline Memory memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) m.rss = std::stod(line.substr(6)) / 1024.0;
    if (line.starts_with("VmHWM:")) m.peak = std::stod(line.substr(6)) / 1024.0;
  }
  return m;
}

// The resident size once the program has finished with a reply: what it
// frees after writing the reply goes back a moment later, so this waits
// until the figure has held for two seconds (ten at most).
inline Memory settled_memory_of(pid_t pid) {
  Memory m = memory_of(pid);
  int steady = 0;
  for (int i = 0; i < 40 && steady < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Memory next = memory_of(pid);
    steady = std::abs(next.rss - m.rss) < 0.5 ? steady + 1 : 0;
    m = next;
  }
  return m;
}

// Starts the peak figure over at the current resident size.
inline void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

}  // namespace vantorell::bench
