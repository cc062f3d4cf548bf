/*
 * Splits a header into a series id and a place, then makes callers sharing an id take turns
 * through one map entry. A caller runs its statement only when await_turn returns nothing, then
 * must call done, which advances the series and wakes the waiters. One mutex and one condition
 * variable serve all series.
 */
#include "db/statement_series.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vantorell::db {

constexpr size_t kMaxIdLength = 64;
// Must exceed the wait in await_turn, where a waiter holds a reference to its map entry that
// forget_idle would otherwise erase.
constexpr auto kIdleFor = std::chrono::minutes(5);

std::optional<SeriesPlace> parse_series_place(std::string_view header) {
  const size_t colon = header.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kMaxIdLength) return std::nullopt;
  std::string_view id = header.substr(0, colon);
  if (!std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
    return std::nullopt;
  std::string_view number = header.substr(colon + 1);
  SeriesPlace at{std::string(id), 0};
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), at.place);
  // Parsing stops at the first non-digit, so "id:7x" yields 7 but leaves end short and is refused;
  // overflow sets ec.
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return at;
}

std::optional<std::string> StatementSeries::await_turn(const SeriesPlace& at) {
  std::unique_lock lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  if (at.place == 0) forget_idle(now);
  State& state = series_[at.id];
  state.touched = now;
  // A place already passed also ends the wait, so a repeat is refused at once.
  const bool turn = cv_.wait_for(lock, wait_, [&] { return state.failed || state.next >= at.place; });
  if (state.failed) return "an earlier statement of this series failed, so this one was not run";
  if (!turn) {
    state.failed = true;
    cv_.notify_all();
    return "an earlier statement of this series did not arrive, so this one was not run";
  }
  // A place already taken is sent a second time: running it again could
  // write after a later slice.
  if (state.next > at.place) return "this place of the series has already been run";
  return std::nullopt;
}

void StatementSeries::done(const SeriesPlace& at, bool ok) {
  {
    std::lock_guard lock(mu_);
    State& state = series_[at.id];
    state.touched = std::chrono::steady_clock::now();
    if (!ok) state.failed = true;
    else if (state.next == at.place) state.next = at.place + 1;
  }
  cv_.notify_all();
}

void StatementSeries::forget_idle(std::chrono::steady_clock::time_point now) {
  std::erase_if(series_, [&](const auto& entry) { return now - entry.second.touched > kIdleFor; });
}

}  // namespace vantorell::db
