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

// One Mt5Server entry per readable server folder, in path order.
Json scan_server_folders(const fs::path& exchange);

// Reads <exchange>/<server>/<file> whole into `out`; a linked folder or file
// is refused as "invalid file". Returns the error's text on failure.
std::optional<std::string> read_exchange_file(const fs::path& exchange, const std::string& server, const std::string& file,
                                              std::string& out);

}  // namespace vantorell::mt5
