#pragma once
// The deep chart read: the interface measures swings (S1, S2, …) and zones
// (Z1, Z2, …) itself and asks the vision model to judge them on the pictures.
// The model may only name the ids it was offered; the rest is dropped here, so
// the interface can map the answer straight back onto its own shapes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "shell/command_args.h"

namespace vantorell::ai {

extern const std::string_view kDeepReadSystemPrompt;

struct ChartImage {
  std::string path;  // stored path, relative to the screenshots folder
  std::string caption;
};

struct DeepReadRequest {
  ProviderConfig config;
  std::vector<ChartImage> images;  // in sending order, the current screenshot last
  std::string prompt;
  std::vector<std::string> swing_ids;
  std::vector<std::string> zone_ids;
};

// Object form or an array of the values in declared order; the inner message on failure.
Result<DeepReadRequest> deep_read_request_from_json(const Json& value);
std::optional<std::string> check_deep_read_request(const Json& value);

Json deep_read_schema();

// Each entry trimmed and upper-cased, kept when it is one of `offered` and not
// kept already, until `limit` are kept.
std::vector<std::string> keep_offered_ids(const std::vector<std::string>& ids, const std::vector<std::string>& offered,
                                          size_t limit);

// The reading from the model's whole reply, cleaned against the offered ids.
Result<Json> clean_deep_read(std::string_view reply, const std::vector<std::string>& swing_ids,
                             const std::vector<std::string>& zone_ids);

// The command: {read, elapsedMs}.
shell::Outcome deep_read_chart(shell::Context& ctx, const shell::Args& args);

}  // namespace vantorell::ai
