/*
 * Turns one stored chart screenshot into a structured reading by sending it to the trader's chosen
 * AI provider. A command call is decoded into a request, the path is confined to the screenshots
 * folder, the image is prepared, and the model's reply is normalised before it is returned with
 * the elapsed time. A single static table of fields drives both the schema sent out and the
 * clean-up of the answer, so the two agree on keys and accepted values. Each step returns either a
 * value or an error text, and the command stops at the first failure.
 */
#include "ai/read_chart.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ai/chart_image.h"
#include "ai/structured.h"
#include "platform/utf8.h"
#include "screenshots/screenshots.h"

namespace vantorell::ai {

// The answer words here must match the values in fields(), because a reply is checked against that
// table and not against this text. The 0 asked for when a number is absent works because
// read_price refuses 0, which then becomes null in the reading.
const std::string_view kImageReadSystemPrompt =
    "You read one chart screenshot for a forex, metals, index and stock trader's journal. There is no market data for "
    "this chart, so read only what the image shows. Fill every field.\n"
    "- structure: uptrend (higher highs and higher lows), downtrend (lower highs and lower lows) or range (they "
    "overlap), on the recent swings.\n"
    "- last_break: the most recent candle close beyond a swing high or low. bos when it breaks the same way as the "
    "break before it, choch when it is the first break the other way; _up for a close above a swing high, _down below "
    "a swing low. none when there is no clear break.\n"
    "- price_at_levels: where the last price sits against the nearest support and resistance (horizontal areas price "
    "turned at more than once): in_support or in_resistance when it is inside one, near_ when it is close, between "
    "when it is far from both.\n"
    "- support and resistance: the price of the nearest support below and resistance above, read from the price "
    "axis; 0 when there is none.\n"
    "- last_candle: the last candle's shape against the one before it.\n"
    "- moving_averages: only lines drawn on the chart as moving averages. price_above when the last price is above "
    "all of them, price_below when below all, mixed otherwise; not_visible when none is drawn.\n"
    "- rsi: the RSI value in an RSI panel (its label, or where the line ends on the 0 to 100 scale); 0 when there is "
    "no RSI panel.\n"
    "- macd: the MACD line against its signal line in a MACD panel; not_visible when there is no MACD panel.\n"
    "- divergence: between the last two price swings and an RSI or MACD panel; not_visible without such a panel.\n"
    "- candle_size: the recent candles against the earlier ones: expanding (larger), contracting (smaller) or "
    "normal.\n"
    "- bollinger: Bollinger Bands drawn on the chart: squeeze (narrow), expansion (wide) or normal; not_visible when "
    "none are drawn.\n"
    "- volume: the last volume bar against the recent ones; not_visible when there is no volume panel.\n"
    "- Never make up an indicator that is not drawn: answer not_visible, or 0 for a number.\n"
    "- Describe the chart as it stands, never where price will or is likely to go; you are not asked for a "
    "direction, a target or a trade.\n"
    "Reply with a single JSON object that matches the requested schema and nothing else.";

namespace {

// One row per field of the reading, in reply order. Numbers have no values.
struct Field {
  const char* key;
  std::vector<std::string> values;
  // An empty text is not the same as nullptr: it still marks an enum field, but one with no
  // acceptable default. Only structure uses it.
  const char* fallback;  // nullptr: a number
};

// Built once on first use and kept for the life of the program, so references to its rows stay
// valid. Row order is also the order in which the reading's keys are inserted.
const std::vector<Field>& fields() {
  static const std::vector<Field> rows = {
      {"structure", {"uptrend", "downtrend", "range"}, ""},
      {"last_break", {"bos_up", "bos_down", "choch_up", "choch_down", "none"}, "none"},
      {"price_at_levels", {"in_support", "in_resistance", "near_support", "near_resistance", "between"}, "between"},
      {"support", {}, nullptr},
      {"resistance", {}, nullptr},
      {"last_candle",
       {"bullish_engulfing", "bearish_engulfing", "bullish_pin_bar", "bearish_pin_bar", "inside_bar", "doji", "none"},
       "none"},
      {"moving_averages", {"price_above", "price_below", "mixed", "not_visible"}, "not_visible"},
      {"rsi", {}, nullptr},
      {"macd", {"above_signal", "below_signal", "not_visible"}, "not_visible"},
      {"divergence", {"bullish", "bearish", "none", "not_visible"}, "not_visible"},
      {"candle_size", {"expanding", "contracting", "normal"}, "normal"},
      {"bollinger", {"squeeze", "expansion", "normal", "not_visible"}, "not_visible"},
      {"volume", {"high", "low", "normal", "not_visible"}, "not_visible"},
  };
  return rows;
}

// Throws on an unknown key, since that can only be a mistake in the calling code and never bad
// model output.
const Field& field(std::string_view key) {
  for (const auto& f : fields())
    if (key == f.key) return f;
  throw std::logic_error("unknown reading field");
}

// NaN stands for "no value" inside the normalisation (and keeps GCC's
// uninitialised-optional false alarm away).
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
Json nullable(double v) { return std::isnan(v) ? Json(nullptr) : Json(v); }

// Writes to out only when the value is a string; otherwise out is left alone and the type error is
// returned.
std::optional<std::string> decode_text(const Json& v, std::string& out) {
  if (!v.is_string()) return shell::invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

}  // namespace

Result<ImageReadRequest> image_read_request_from_json(const Json& value) {
  using R = Result<ImageReadRequest>;
  ImageReadRequest req;
  // These point into value and are not copies, so they hold only while value lives. A null pointer
  // means the key is absent; a key present with JSON null gives a real pointer and fails later as
  // a wrong type.
  const Json *config = nullptr, *path = nullptr, *prompt = nullptr;
  if (value.is_object()) {
    auto get = [&value](const char* key) -> const Json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    config = get("config"), path = get("path"), prompt = get("prompt");
    if (!config) return R::failure("missing field `config`");
  } else if (value.is_array()) {
    // The array form has no optional tail: two or four elements are refused, which also makes the
    // indexing below valid.
    if (value.size() != 3)
      return R::failure("invalid length " + std::to_string(value.size()) +
                        ", expected struct ImageReadRequest with 3 elements");
    config = &value[0], path = &value[1], prompt = &value[2];
  } else {
    return R::failure(shell::invalid_type(value, "struct ImageReadRequest"));
  }
  // Members are decoded strictly in order, so the first problem is the one reported: a bad config
  // together with a missing path yields the config's error.
  auto cfg = provider_config_from_json(*config);
  if (!cfg) return R::failure(cfg.error());
  req.config = std::move(*cfg);
  if (!path) return R::failure("missing field `path`");
  if (auto err = decode_text(*path, req.path)) return R::failure(*err);
  if (!prompt) return R::failure("missing field `prompt`");
  if (auto err = decode_text(*prompt, req.prompt)) return R::failure(*err);
  return req;
}

// Runs the full decoding and discards the result, so this check and the command itself accept
// exactly the same input.
std::optional<std::string> check_image_read_request(const Json& value) {
  auto r = image_read_request_from_json(value);
  if (r) return std::nullopt;
  return r.error();
}

Json image_read_schema() {
  std::vector<std::pair<std::string, Json>> props;
  // Tests the pointer and not the text, so structure, whose fallback is empty, still gets an enum
  // schema.
  for (const auto& f : fields())
    props.emplace_back(f.key, f.fallback ? string_enum_schema(f.values) : Json{{"type", "number"}});
  return object_schema(props);
}

std::optional<double> read_price(const Json& value) {
  double v = 0;
  if (value.is_number()) {
    v = value.get<double>();
  } else if (value.is_string()) {
    std::string text;
    // Commas are dropped wherever they stand, so "2,345.60" is parsed as 2345.60.
    for (char c : platform::utf8::trim(value.get_ref<const std::string&>()))
      if (c != ',') text.push_back(c);
    // A plain decimal number only: no hexadecimal forms, nothing left over.
    if (text.empty() || text.find_first_of("xXpP") != std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "1.0850 USD" stops at the space and gives no value instead
    // of 1.0850.
    if (end != text.c_str() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Also catches "inf", "nan" and overflowing numbers, which strtod accepts.
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

Result<Json> normalize_image_read(std::string_view reply) {
  using R = Result<Json>;
  auto parsed = extract_reply_json(reply, false);
  if (!parsed) return parsed;
  const Json& j = *parsed;

  const Field& s = field("structure");
  // The empty fallback makes an unrecognised structure detectable. It is the one field whose
  // absence fails the whole reading; the others fall back to a default or null.
  const std::string structure = normalize_enum_value(j, "structure", s.values, "");
  if (structure.empty()) return R::failure("The model did not name the chart's structure: " + clip_text(reply));

  // Gives null for a missing key or a reply that is not an object, and read_price turns that into
  // no value.
  auto member = [&j](const char* key) -> Json {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? Json(nullptr) : *it;
  };
  // The order check below needs both levels: support 1.0900 with resistance 1.0850 drops both, as
  // do equal prices, while a lone level is kept.
  double support = read_price(member("support")).value_or(kNone);
  double resistance = read_price(member("resistance")).value_or(kNone);
  // Levels the wrong way round are not trusted at all.
  if (!std::isnan(support) && !std::isnan(resistance) && support >= resistance) support = resistance = kNone;
  double rsi = read_price(member("rsi")).value_or(kNone);
  // Exactly 100 is kept. When rsi is already NaN the comparison is false and it stays NaN.
  if (rsi > 100) rsi = kNone;

  Json read = Json::object();
  for (const auto& f : fields()) {
    const std::string key = f.key;
    if (key == "structure") {
      read[key] = structure;
    } else if (key == "support") {
      read[key] = nullable(support);
    } else if (key == "resistance") {
      read[key] = nullable(resistance);
    } else if (key == "rsi") {
      read[key] = nullable(rsi);
    } else {
      // Only enum rows may reach this branch, as a number row has a null fallback. A new number
      // field needs its own branch above.
      read[key] = normalize_enum_value(j, key, f.values, f.fallback);
    }
  }
  return read;
}

Result<std::filesystem::path> screenshot_for_provider(shell::Context& ctx, const std::string& path) {
  using R = Result<std::filesystem::path>;
  auto resolved = screenshots::screenshot_path(ctx.app, path);
  if (!resolved.ok()) return R::failure(resolved.error);
  // The form check cannot see symbolic links: the file must really lie in
  // the screenshots folder, or another file of the trader's could be sent
  // to a provider.
  std::error_code ec1, ec2;
  // Both paths are resolved the same way, so a data folder that is itself reached through a link
  // still compares correctly with the files in it.
  const auto folder = std::filesystem::weakly_canonical(ctx.app.app_data_dir().value() / "screenshots", ec1);
  const auto file = std::filesystem::weakly_canonical(resolved.full, ec2);
  // With the folder /data/screenshots, a file resolving to /data/screenshots/a.png gives "a.png",
  // while /data/other.png gives "../other.png" and is refused. The result is empty when no
  // relative path exists, as between two drives.
  const auto rel = file.lexically_relative(folder);
  // The emptiness test must come before *rel.begin(), because an empty path has no first element
  // to read.
  if (ec1 || ec2 || rel.empty() || rel.is_absolute() || *rel.begin() == "..")
    return R::failure("invalid screenshot path: " + path);
  return resolved.full;
}

shell::Outcome read_chart_image(shell::Context& ctx, const shell::Args& args) {
  using shell::Outcome;
  auto request = image_read_request_from_json(args.json(0));
  if (!request) return Outcome::failure(shell::invalid_args("request", "read_chart_image", request.error()));
  // Timing starts after the arguments are decoded, so elapsedMs covers the path check, image
  // preparation, the model's answer and its clean-up.
  const auto start = std::chrono::steady_clock::now();

  auto resolved = screenshot_for_provider(ctx, request->path);
  if (!resolved) return Outcome::failure(resolved.error());

  // The size limit depends on the provider kind, so the same screenshot may be prepared
  // differently for another provider.
  auto image = prepare_chart_image_job(*resolved, side_limit(request->config.kind));
  if (!image) return Outcome::failure(image.error());

  StructuredRequest sr;
  sr.temperature = 0.1;
  sr.config = request->config;
  sr.system = std::string(kImageReadSystemPrompt);
  // The image goes before the trader's prompt in the parts. It is moved, so image must not be used
  // after this line.
  sr.parts.push_back(ImagePart{std::move(*image)});
  sr.parts.push_back(TextPart{request->prompt});
  sr.schema = image_read_schema();
  auto reply = ask_structured(sr);
  if (!reply) return Outcome::failure(reply.error());

  auto read = normalize_image_read(*reply);
  if (!read) return Outcome::failure(read.error());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  Json out = Json::object();
  out["read"] = std::move(*read);
  // Negative values are clamped first, since the cast to unsigned would turn them into huge
  // numbers.
  out["elapsedMs"] = static_cast<uint64_t>(ms < 0 ? 0 : ms);
  return Outcome::success(std::move(out));
}

}  // namespace vantorell::ai
