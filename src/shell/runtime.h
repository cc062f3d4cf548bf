#pragma once
// The asynchronous run time: a worker pool (one thread per logical processor,
// or VANTORELL_WORKER_THREADS) and a blocking pool of at most 512 threads for
// jobs that wait on disk or network. Created on first use.
#include <functional>

namespace vantorell::shell {

class Runtime {
 public:
  // Throws std::runtime_error with the run time's message when the worker
  // count variable is not a positive whole number or threads cannot start.
  static Runtime& get();

  virtual ~Runtime() = default;
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> job) = 0;
};

// Reads the worker count: the variable's value when set (must be a positive
// whole number), else the number of logical processors (at least one).
// Throws std::runtime_error otherwise.
unsigned worker_count_from_env();

inline constexpr const char* kWorkerThreadsEnv = "VANTORELL_WORKER_THREADS";

}  // namespace vantorell::shell
