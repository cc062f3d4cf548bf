#include "shell/runtime.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vantorell::shell {
namespace {

// A queue served by a fixed number of threads (min == max) or by threads that
// start on demand up to a limit and leave after a while without work.
class Pool {
 public:
  Pool(const char* name, unsigned min_threads, unsigned max_threads)
      : name_(name), min_(min_threads), max_(max_threads) {
    for (unsigned i = 0; i < min_; ++i) start_thread();
  }

  void push(std::function<void()> job) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(job));
    // One thread for each job beyond the idle ones: an idle thread counted
    // here may already be on its way to a job queued just before, and a job
    // left queued behind long ones would wait for them to end.
    if (queue_.size() > idle_ && threads_ < max_) start_thread();
    cv_.notify_one();
  }

 private:
  void start_thread() {
    ++threads_;
    std::thread t([this] { loop(); });
    pthread_setname_np(t.native_handle(), name_);
    t.detach();
  }

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      bool woke = cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !queue_.empty(); });
      --idle_;
      if (!woke) {
        if (threads_ > min_) {
          --threads_;
          return;
        }
        continue;
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const char* name_;
  unsigned min_, max_;
  unsigned threads_ = 0, idle_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

class ThreadRuntime final : public Runtime {
 public:
  explicit ThreadRuntime(unsigned workers) : workers_("worker", workers, workers), blocking_("blocking", 0, 512) {}
  void spawn(std::function<void()> task) override { workers_.push(std::move(task)); }
  void spawn_blocking(std::function<void()> job) override { blocking_.push(std::move(job)); }

 private:
  Pool workers_;
  Pool blocking_;
};

}  // namespace

unsigned worker_count_from_env() {
  if (const char* v = std::getenv(kWorkerThreadsEnv)) {
    std::string s(v);
    bool digits = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    unsigned long n = 0;
    if (digits && s.size() <= 9) n = std::stoul(s);
    if (!digits || n == 0 || s.size() > 9) {
      throw std::runtime_error(std::string(kWorkerThreadsEnv) + " must be a positive integer, got \"" + s + "\"");
    }
    return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

Runtime& Runtime::get() {
  // Never destroyed: its detached threads may still wait on its queues when
  // the process exits.
  static ThreadRuntime* rt = new ThreadRuntime(worker_count_from_env());
  return *rt;
}

}  // namespace vantorell::shell
