#pragma once
// A stand-in for the bridge service running inside a MetaTrader 5 terminal:
// one round of what the service does, writing the files exactly as it does
// (status.json and one bar-export file per pair and timeframe, each through
// a .tmp name and a rename) so the exchange commands meet real files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vantorell::testing {

struct FakeBar {
  int64_t time;  // broker wall clock, seconds since 1970 as if UTC
  double open, high, low, close;
  int64_t tick_volume;
};

class FakeMt5Bridge {
 public:
  // `common`: the terminals' common files folder; `server`: the trade
  // server the terminal is logged in to; `symbols`: what the broker offers.
  FakeMt5Bridge(std::filesystem::path common, std::string server, std::vector<std::string> symbols);

  // Closed bars the terminal holds for a broker symbol and timeframe.
  void set_bars(const std::string& symbol, const std::string& timeframe, std::vector<FakeBar> bars);

  // One round of the service: reads config.json, writes status.json with
  // `updated` = now and, while enabled, every matched pair's candle files.
  // Returns the state it reported ("no-config", "paused" or "running").
  std::string run_round(int64_t now);

  std::filesystem::path server_folder() const;

  // The bar-export text of the given bars (header and CR LF line ends).
  static std::string export_text(const std::vector<FakeBar>& bars, int digits);

 private:
  std::filesystem::path common_;
  std::string server_;
  std::vector<std::string> symbols_;
  std::map<std::pair<std::string, std::string>, std::vector<FakeBar>> bars_;
};

}  // namespace vantorell::testing
