/*
 * Plays one round of a terminal-side bridge against a folder on disk. The round reads the shared
 * config.json, resolves each requested pair to a symbol the broker offers, exports that symbol's
 * bars as tab-separated text and finishes with status.json. Bars are kept in memory by symbol and
 * timeframe, so a test sets them before the round that should export them. A round deletes no
 * earlier exports; they stay until overwritten.
 */
#include "fakes/fake_mt5_bridge.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "shell/json.h"

namespace vantorell::testing {
namespace fs = std::filesystem;

namespace {

const char* const kTimeframes[] = {"M5", "M15", "M30", "H1", "H4", "D1"};

// The inner block closes the stream before the rename, so the text is flushed and a reader polling
// the target does not meet a half-written file. The extension is swapped, not appended:
// EURUSD_H1.csv goes through EURUSD_H1.tmp.
void write_via_tmp(const fs::path& target, const std::string& text) {
  fs::path tmp = target;
  tmp.replace_extension("tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(tmp, target);
}

std::string price(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

}  // namespace

FakeMt5Bridge::FakeMt5Bridge(fs::path common, std::string server, std::vector<std::string> symbols)
    : common_(std::move(common)), server_(std::move(server)), symbols_(std::move(symbols)) {}

void FakeMt5Bridge::set_bars(const std::string& symbol, const std::string& timeframe, std::vector<FakeBar> bars) {
  bars_[{symbol, timeframe}] = std::move(bars);
}

fs::path FakeMt5Bridge::server_folder() const { return common_ / "Vantorell" / server_; }

std::string FakeMt5Bridge::export_text(const std::vector<FakeBar>& bars, int digits) {
  std::string text = "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n";
  for (const auto& b : bars) {
    const std::time_t t = static_cast<std::time_t>(b.time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y.%m.%d\t%H:%M:%S", &tm);
    text += std::string(when) + "\t" + price(b.open, digits) + "\t" + price(b.high, digits) + "\t" +
            price(b.low, digits) + "\t" + price(b.close, digits) + "\t" + std::to_string(b.tick_volume) + "\t0\t0\r\n";
  }
  return text;
}

std::string FakeMt5Bridge::run_round(int64_t now) {
  std::ifstream in(common_ / "Vantorell" / "config.json", std::ios::binary);
  // Parsing runs with exceptions off, so malformed text gives a discarded value that is_object()
  // rejects. A missing file and broken JSON therefore both end as "no-config".
  Json config = in ? Json::parse(std::string{std::istreambuf_iterator<char>(in), {}}, nullptr, false) : Json();
  const bool has_config = config.is_object() && config.contains("enabled");
  const bool enabled = has_config && config["enabled"] == true;
  const std::string state = !has_config ? "no-config" : enabled ? "running" : "paused";

  Json pairs = Json::array(), missing = Json::array();
  fs::create_directories(server_folder());
  if (enabled) {
    for (const auto& pair : config["pairs"]) {
      // The pair itself first, then its alias symbols in the order sent.
      std::vector<std::string> candidates = {pair.get<std::string>()};
      for (const auto& alias : config["aliases"]) {
        const std::string a = alias.get<std::string>();
        const size_t eq = a.find('=');
        // For "EURUSD=EURUSD.a|EURUSDm" the text before '=' selects the pair and the rest is split
        // at '|' into two more candidates.
        if (a.substr(0, eq) != candidates[0]) continue;
        std::stringstream rest(a.substr(eq + 1));
        for (std::string s; std::getline(rest, s, '|');) candidates.push_back(s);
      }
      // Candidate order decides, not the broker's: with candidates EURUSD, EURUSD.a, EURUSDm and
      // symbols EURUSDm, EURUSD.a the match is EURUSD.a.
      auto found = std::find_first_of(candidates.begin(), candidates.end(), symbols_.begin(), symbols_.end());
      if (found == candidates.end()) {
        missing.push_back(candidates[0]);
        continue;
      }
      Json p = Json::object();
      p["pair"] = candidates[0];
      p["symbol"] = *found;
      pairs.push_back(p);
      for (const char* tf : kTimeframes) {
        auto it = bars_.find({*found, tf});
        // A matched pair without bars is still listed in the status; only its file is left out.
        if (it == bars_.end() || it->second.empty()) continue;
        // Named by the program's code, not the broker's symbol.
        write_via_tmp(server_folder() / (candidates[0] + "_" + tf + ".csv"), export_text(it->second, 5));
      }
    }
  }
  Json status = Json::object();
  status["state"] = state;
  status["updated"] = now;
  status["pairs"] = pairs;
  status["missing"] = missing;
  // Written last, so a new `updated` value means this round's exports are already in place.
  write_via_tmp(server_folder() / "status.json", status.dump());
  return state;
}

}  // namespace vantorell::testing
