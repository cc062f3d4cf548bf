/*
 * Turns chart screenshots and a list of measured ids into one vision request, and reduces the
 * model's answer to what those ids allow. The command decodes its argument, resolves and prepares
 * the pictures, pairs each with its caption and sends the prompt last. The reply is first parsed
 * strictly into a record and only then trimmed, filtered and capped, so a wrong shape is an error
 * while an unknown id is dropped quietly. One set of field readers serves both request and reply,
 * which is why both may be an object or an array in declared order.
 */
#include "ai/deep_read.h"

#include <algorithm>
#include <chrono>

#include "ai/chart_image.h"
#include "ai/read_chart.h"
#include "ai/structured.h"
#include "platform/utf8.h"

namespace vantorell::ai {

// The text leans on the sending order: it calls the last image the current chart, which holds
// because deep_read_chart keeps the order of the request. Its rules on ids are applied again to
// the answer by clean_deep_read.
const std::string_view kDeepReadSystemPrompt =
    "You describe forex, metals, index and stock charts for a trader's journal. You receive the current chart "
    "screenshot (last image) and sometimes earlier or higher-timeframe screenshots before it. The app has already "
    "measured the chart: it gives you numbered swing points (S\u2026) and support/resistance zones (Z\u2026) with exact "
    "prices. Use the images to judge them.\n"
    "Rules:\n"
    "- Refer to swings and zones ONLY by the ids given. Never invent prices, ids or coordinates.\n"
    "- key_zones: the zones that matter most now (at most 3). weak_zones: zones that look insignificant or "
    "redundant.\n"
    "- trend_line: two swing ids (both highs or both lows) for the line that best describes the current trend, or an "
    "empty array.\n"
    "- pattern: a classic chart pattern clearly visible in the recent swings, with its swing ids in time order, or "
    "\"none\".\n"
    "- above and below: the nearest key level on each side of price and what a close beyond it would change in the "
    "structure. Give both equal weight.\n"
    "- Trend lines and chart patterns the app drew: say where price sits against each line and whether a candle has "
    "closed outside the pattern. Describe a pattern still forming as it stands, never as what it will become or where "
    "it leads. Shape fit measures the drawing, never how likely anything is.\n"
    "- When the facts give a chart pattern, explain it: name it, say in one sentence what that pattern is (its \"About "
    "the pattern\" fact), and give its pattern type exactly as supplied (continuation, reversal, not settled yet or "
    "neither) with its reason. Never call a pattern a continuation or reversal on your own.\n"
    "- When the facts give both the recent structure and the overall direction and they differ, describe both: the "
    "recent swings run against the overall direction. Never describe the chart by the recent swings alone.\n"
    "- Describe, do not forecast: never say where price will or is likely to go, never pick a direction, and never "
    "give entries, stops, targets or reward:risk.\n"
    "- Never judge how likely anything is: do not write likely, unlikely, probably, possibly, potentially, expected, "
    "should or might. State what is there; for a level, say only what a close beyond it would change.\n"
    "- Prose (structure, explanation, above, below) is short, plain and in the language the trader asks for.\n"
    "- This is for the trader's own review, not advice: never tell the trader to buy, sell, enter or exit.\n"
    "Reply with a single JSON object that matches the requested schema and nothing else.";

namespace {

// Serves twice: as the enum in the schema and as the list the reply is checked against afterwards.
// "none" is a member so the model has a way to decline.
const std::vector<std::string> kPatternNames = {
    "none",          "double_top", "double_bottom",      "ascending_triangle",         "descending_triangle",
    "symmetrical_triangle", "bull_flag",  "bear_flag", "head_and_shoulders", "inverse_head_and_shoulders", "range"};

using Fields = std::vector<std::pair<const char*, const Json*>>;

// The members of a record given as an object or as an array of its values in
// declared order; the inner message on failure.
std::optional<std::string> record_fields(const Json& value, const char* type, Fields& fields) {
  // Unknown members are ignored, and an absent one leaves its slot null so that the reader called
  // next can name the missing field. The slots point into `value`, which must outlive them.
  if (value.is_object()) {
    for (auto& [key, slot] : fields) {
      auto it = value.find(key);
      slot = it == value.end() ? nullptr : &*it;
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    // The array form has no optional tail: a ChartImage given as a single text fails with "invalid
    // length 1, expected struct ChartImage with 2 elements".
    if (value.size() != fields.size())
      return "invalid length " + std::to_string(value.size()) + ", expected struct " + type + " with " +
             std::to_string(fields.size()) + " elements";
    for (size_t i = 0; i < fields.size(); ++i) fields[i].second = &value[i];
    return std::nullopt;
  }
  return shell::invalid_type(value, std::string("struct ") + type);
}

// A null pointer means the member is absent. A JSON null is present but no string, so it gets the
// type message instead.
std::optional<std::string> read_text(const char* key, const Json* v, std::string& out) {
  if (!v) return std::string("missing field `") + key + "`";
  if (!v->is_string()) return shell::invalid_type(*v, "a string");
  out = v->get<std::string>();
  return std::nullopt;
}

// Stops at the first element that is not a string, leaving `out` partly filled; the callers give
// up the whole record on an error.
std::optional<std::string> read_texts(const char* key, const Json* v, std::vector<std::string>& out) {
  if (!v) return std::string("missing field `") + key + "`";
  if (!v->is_array()) return shell::invalid_type(*v, "a sequence");
  out.clear();
  for (const auto& item : *v) {
    if (!item.is_string()) return shell::invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return std::nullopt;
}

// Touches A to Z alone and leaves other bytes as they are, so UTF-8 text stays intact whatever the
// locale.
std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Brings an id into the spelling of the offered ones: "s3" becomes "S3".
std::string upper_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The reply flattened, with the nested pattern object split into pattern_name and pattern_points.
// It holds the model's raw values after parsing; clean_deep_read then cleans them in place.
struct DeepRead {
  std::string structure;
  std::vector<std::string> key_zones, weak_zones, trend_line;
  std::string pattern_name;
  std::vector<std::string> pattern_points;
  std::string explanation, above, below;
};

// The order of `f` gives both the indexes used below and the element order of the array form, so a
// new field must be placed with both in mind. Reading ends at the first fault, and the message
// names that one.
std::optional<std::string> parse_deep_read(const Json& j, DeepRead& r) {
  Fields f = {{"structure", nullptr}, {"key_zones", nullptr}, {"weak_zones", nullptr}, {"trend_line", nullptr},
              {"pattern", nullptr},   {"explanation", nullptr}, {"above", nullptr},    {"below", nullptr}};
  if (auto err = record_fields(j, "DeepRead", f)) return err;
  if (auto e = read_text("structure", f[0].second, r.structure)) return e;
  if (auto e = read_texts("key_zones", f[1].second, r.key_zones)) return e;
  if (auto e = read_texts("weak_zones", f[2].second, r.weak_zones)) return e;
  if (auto e = read_texts("trend_line", f[3].second, r.trend_line)) return e;
  // Tested here because the pattern's slot is dereferenced below, before any reader could report
  // it as missing.
  if (!f[4].second) return std::string("missing field `pattern`");
  Fields p = {{"name", nullptr}, {"points", nullptr}};
  if (auto err = record_fields(*f[4].second, "DeepPattern", p)) return err;
  if (auto e = read_text("name", p[0].second, r.pattern_name)) return e;
  if (auto e = read_texts("points", p[1].second, r.pattern_points)) return e;
  if (auto e = read_text("explanation", f[5].second, r.explanation)) return e;
  if (auto e = read_text("above", f[6].second, r.above)) return e;
  if (auto e = read_text("below", f[7].second, r.below)) return e;
  return std::nullopt;
}

}  // namespace

// An empty `images` array passes this decoder; deep_read_chart refuses it with a message of its
// own. Faults inside an image name the field but not the image's position.
Result<DeepReadRequest> deep_read_request_from_json(const Json& value) {
  using R = Result<DeepReadRequest>;
  Fields f = {{"config", nullptr}, {"images", nullptr}, {"prompt", nullptr}, {"swingIds", nullptr}, {"zoneIds", nullptr}};
  if (auto err = record_fields(value, "DeepReadRequest", f)) return R::failure(*err);
  DeepReadRequest req;
  if (!f[0].second) return R::failure("missing field `config`");
  auto cfg = provider_config_from_json(*f[0].second);
  if (!cfg) return R::failure(cfg.error());
  req.config = std::move(*cfg);
  if (!f[1].second) return R::failure("missing field `images`");
  if (!f[1].second->is_array()) return R::failure(shell::invalid_type(*f[1].second, "a sequence"));
  for (const auto& item : *f[1].second) {
    Fields i = {{"path", nullptr}, {"caption", nullptr}};
    if (auto err = record_fields(item, "ChartImage", i)) return R::failure(*err);
    ChartImage image;
    if (auto e = read_text("path", i[0].second, image.path)) return R::failure(*e);
    if (auto e = read_text("caption", i[1].second, image.caption)) return R::failure(*e);
    req.images.push_back(std::move(image));
  }
  if (auto e = read_text("prompt", f[2].second, req.prompt)) return R::failure(*e);
  if (auto e = read_texts("swingIds", f[3].second, req.swing_ids)) return R::failure(*e);
  if (auto e = read_texts("zoneIds", f[4].second, req.zone_ids)) return R::failure(*e);
  return req;
}

// Runs the full decoding and discards the record, so this check and the command agree on what is
// valid.
std::optional<std::string> check_deep_read_request(const Json& value) {
  auto r = deep_read_request_from_json(value);
  if (r) return std::nullopt;
  return r.error();
}

// Only the pattern name is bound to a fixed list. Ids are plain strings here, and the limits of 3
// key zones, 2 trend line swings and 6 pattern points are not in the schema, so clean_deep_read
// has to apply them.
Json deep_read_schema() {
  const Json texts = {{"type", "array"}, {"items", {{"type", "string"}}}};
  Json pattern = object_schema({{"name", string_enum_schema(kPatternNames)}, {"points", texts}});
  return object_schema({
      {"structure", {{"type", "string"}, {"description", "One sentence on the trend structure."}}},
      {"key_zones", texts},
      {"weak_zones", texts},
      {"trend_line", texts},
      {"pattern", pattern},
      {"explanation",
       {{"type", "string"},
        {"description",
         "2 or 3 sentences connecting the structure, the key zones and where price sits between them. No forecast."}}},
      {"above", {{"type", "string"}}},
      {"below", {{"type", "string"}}},
  });
}

// Keeps the model's order, and dropped entries don't use up the limit. With S1, S2 and S3 offered
// and a limit of 2, the input " s2", "S9", "S2", "S1", "S3" gives S2, S1: S9 was not offered, the
// second S2 is a duplicate, and S3 comes after the limit is reached. The offered ids must be upper
// case themselves to match.
std::vector<std::string> keep_offered_ids(const std::vector<std::string>& ids, const std::vector<std::string>& offered,
                                          size_t limit) {
  std::vector<std::string> kept;
  for (const auto& raw : ids) {
    if (kept.size() >= limit) break;
    const std::string id = upper_ascii(std::string(platform::utf8::trim(raw)));
    if (std::find(offered.begin(), offered.end(), id) == offered.end()) continue;
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    kept.push_back(id);
  }
  return kept;
}

// A reply of the wrong shape fails with the fault and a clipped quote of the reply. Past that
// point a blank explanation is the one remaining error; everything else is repaired by dropping.
Result<Json> clean_deep_read(std::string_view reply, const std::vector<std::string>& swing_ids,
                             const std::vector<std::string>& zone_ids) {
  using R = Result<Json>;
  auto parsed = extract_reply_json(reply, true);
  if (!parsed) return parsed;
  DeepRead r;
  if (auto fault = parse_deep_read(*parsed, r))
    return R::failure("The model's reply did not match the expected format (" + *fault + "): " + clip_text(reply));

  // Key zones come first because the weak list is compared with the filtered result: a zone named
  // in both stays a key zone. One cut off by the limit of 3 can still remain as weak. The weak
  // list's own limit is the offered count, which it can't exceed once duplicates are gone.
  r.key_zones = keep_offered_ids(r.key_zones, zone_ids, 3);
  r.weak_zones = keep_offered_ids(r.weak_zones, zone_ids, zone_ids.size());
  std::erase_if(r.weak_zones, [&r](const std::string& id) {
    return std::find(r.key_zones.begin(), r.key_zones.end(), id) != r.key_zones.end();
  });
  r.trend_line = keep_offered_ids(r.trend_line, swing_ids, 2);
  // A line needs two different swings, so losing one id discards both: "S4", "S4" filters down to
  // one entry and then to none.
  if (r.trend_line.size() != 2) r.trend_line.clear();
  r.pattern_name = lower_ascii(std::string(platform::utf8::trim(r.pattern_name)));
  r.pattern_points = keep_offered_ids(r.pattern_points, swing_ids, 6);
  // A pattern survives only with a listed name and at least two known points. Otherwise both are
  // reset together, so "none" never carries points and a real name never stands without them.
  const bool named = r.pattern_name != "none" &&
                     std::find(kPatternNames.begin(), kPatternNames.end(), r.pattern_name) != kPatternNames.end();
  if (!named || r.pattern_points.size() < 2) {
    r.pattern_name = "none";
    r.pattern_points.clear();
  }
  r.structure = platform::utf8::trim(r.structure);
  r.explanation = platform::utf8::trim(r.explanation);
  r.above = platform::utf8::trim(r.above);
  r.below = platform::utf8::trim(r.below);
  // Structure, above and below may be empty and are passed on that way; the explanation is the
  // part the reading can't do without.
  if (r.explanation.empty()) return R::failure("The model returned an empty reading. Try again.");

  // The result has the same shape as the schema, with the pattern nested again, whether or not
  // anything was dropped.
  Json read = Json::object();
  read["structure"] = r.structure;
  read["key_zones"] = r.key_zones;
  read["weak_zones"] = r.weak_zones;
  read["trend_line"] = r.trend_line;
  read["pattern"] = Json{{"name", r.pattern_name}, {"points", r.pattern_points}};
  read["explanation"] = r.explanation;
  read["above"] = r.above;
  read["below"] = r.below;
  return read;
}

// Arguments, paths and pictures are all settled before ask_structured, so a fault in any of them
// ends the command without asking the model.
shell::Outcome deep_read_chart(shell::Context& ctx, const shell::Args& args) {
  using shell::Outcome;
  auto request = deep_read_request_from_json(args.json(0));
  if (!request) return Outcome::failure(shell::invalid_args("request", "deep_read_chart", request.error()));
  if (request->images.empty()) return Outcome::failure("No screenshot to analyze.");
  // The steady clock is not moved by changes to the system time. The span covers path checks,
  // image preparation, the model's answer and the cleaning, but not the decoding of the argument.
  const auto start = std::chrono::steady_clock::now();

  // One path that can't be resolved ends the command instead of being skipped, which keeps `full`
  // in step with the request's images.
  std::vector<std::filesystem::path> full;
  for (const auto& image : request->images) {
    auto resolved = screenshot_for_provider(ctx, image.path);
    if (!resolved) return Outcome::failure(resolved.error());
    full.push_back(std::move(*resolved));
  }
  auto prepared = prepare_chart_images_job(full, side_limit(request->config.kind));
  if (!prepared) return Outcome::failure(prepared.error());

  StructuredRequest sr;
  // A low temperature makes the choice of ids and the wording vary less from run to run.
  sr.temperature = 0.2;
  sr.config = request->config;
  sr.system = std::string(kDeepReadSystemPrompt);
  // Each caption goes directly before its picture so the model can tell them apart. Indexing by
  // `i` relies on one prepared image per path, in the same order.
  for (size_t i = 0; i < request->images.size(); ++i) {
    sr.parts.push_back(TextPart{request->images[i].caption});
    sr.parts.push_back(ImagePart{std::move((*prepared)[i])});
  }
  sr.parts.push_back(TextPart{request->prompt});
  sr.schema = deep_read_schema();
  auto reply = ask_structured(sr);
  if (!reply) return Outcome::failure(reply.error());

  auto read = clean_deep_read(*reply, request->swing_ids, request->zone_ids);
  if (!read) return Outcome::failure(read.error());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  Json out = Json::object();
  out["read"] = std::move(*read);
  // Fractions are cut, so 1999.9 ms counts as 1999. The clamp keeps a negative count from wrapping
  // to a huge unsigned number.
  out["elapsedMs"] = static_cast<uint64_t>(ms < 0 ? 0 : ms);
  return Outcome::success(std::move(out));
}

}  // namespace vantorell::ai
