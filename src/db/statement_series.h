#pragma once
// Statements the page sends as one ordered series: a long write in slices
// (a candle import), each slice its own statement and its own commit. The
// page keeps the next few slices on their way while one is written, so their
// trips overlap its write; calls travel on separate connections and may
// arrive in any order, so the core, not the arrival, keeps the page's order. A statement runs only after every earlier one of
// its series has run, and none runs after one that failed: what is stored is
// always the slices before the first failure, as when they are sent one at
// a time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::db {

// "<series id>:<place>", the place counting from 0. The id is the page's
// own (a random UUID), at most 64 letters, digits or dashes.
struct SeriesPlace {
  std::string id;
  uint64_t place = 0;
};
std::optional<SeriesPlace> parse_series_place(std::string_view header);

class StatementSeries {
 public:
  static constexpr std::chrono::seconds kWait{30};

  explicit StatementSeries(std::chrono::milliseconds wait = kWait) : wait_(wait) {}

  // Waits until every earlier statement of the series has run. Returns the
  // text of the refusal when one of them failed, or did not arrive in time
  // (which ends the series as a failure would).
  std::optional<std::string> await_turn(const SeriesPlace& at);
  // The statement at this place has run (or failed); the next may go.
  void done(const SeriesPlace& at, bool ok);

 private:
  struct State {
    uint64_t next = 0;
    bool failed = false;
    std::chrono::steady_clock::time_point touched;
  };
  // Drops series nobody has used for a while: the page never says that a
  // series has ended.
  void forget_idle(std::chrono::steady_clock::time_point now);

  std::chrono::milliseconds wait_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, State, std::less<>> series_;
};

}  // namespace vantorell::db
