#pragma once
// The exchange folder shared with the bridge service: `Vantorell` inside the
// terminals' common files folder, holding config.json (ours) and one folder
// per trade server (the bridge's status.json and candle files).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mt5/discovery.h"
#include "shell/json.h"

namespace vantorell::mt5 {

// SYMBOL_TF.csv: SYMBOL 3..16 of A-Z0-9, TF one of the six timeframes.
bool is_candle_file_name(std::string_view name);

// A program instrument code: 3..16 characters of A-Z and 0-9.
bool is_pair_code(std::string_view code);

// PAIR=SYM[|SYM...] with one to eight symbols, each a pair code.
bool is_alias(std::string_view alias);

// A single folder name the reader may open: 1..128 bytes of UTF-8, not "."
// or "..", without NUL, "/" or "\".
bool is_plain_server_name(std::string_view name);

// The compact config.json text (keys aliases, enabled, pairs).
std::string config_text(bool enabled, const std::vector<std::string>& pairs, const std::vector<std::string>& aliases);

// Any program running inside MetaTrader can write into the exchange folder,
// so what the core reads there is bounded by what the bridge can have meant.
//
// status.json names each configured pair at most twice (in `pairs` with its
// broker symbol, or in `missing`), some 60 bytes each when compact: 4 MiB
// holds tens of thousands of pairs, far more than any journal configures,
// and still reads in milliseconds on every scan.
inline constexpr size_t kMaxStatusBytes = size_t{4} << 20;
// A candle file is one line per bar, 60 to 80 bytes as the export writes
// them. The densest series is M5, about 75,000 bars a year, so ten years of
// it fit in 64 MiB; a file past that is no bridge's export. The bound also
// bounds the reply: a byte grows at most six-fold as JSON text.
inline constexpr size_t kMaxCandleFileBytes = size_t{64} << 20;

// One Mt5Server entry per readable server folder, in path order.
Json scan_server_folders(const fs::path& exchange);

// Reads <exchange>/<server>/<file> whole into `out`. A linked folder or file,
// or anything but a regular file (a FIFO, a device), is refused as "invalid
// file" without waiting on it; a file past kMaxCandleFileBytes as too large.
// Returns the error's text on failure.
std::optional<std::string> read_exchange_file(const fs::path& exchange, const std::string& server, const std::string& file,
                                              std::string& out);

}  // namespace vantorell::mt5
