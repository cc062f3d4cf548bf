#pragma once
// Reading a chart from its screenshot alone: a fixed prompt, a strict
// thirteen-field schema, and the clean-up of what the model answered.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "shell/command_args.h"

namespace vantorell::ai {

extern const std::string_view kImageReadSystemPrompt;

struct ImageReadRequest {
  ProviderConfig config;
  std::string path;  // stored path, relative to the screenshots folder
  std::string prompt;
};

// Object form or [config, path, prompt]; the inner message on failure.
Result<ImageReadRequest> image_read_request_from_json(const Json& value);
std::optional<std::string> check_image_read_request(const Json& value);

// The schema sent to the model.
Json image_read_schema();

// The reading, keys in their fixed order, from the model's whole reply text.
Result<Json> normalize_image_read(std::string_view reply);

// A price as the model may write it: a number, or a text with thousands
// commas. Null unless finite and above 0.
std::optional<double> read_price(const Json& value);

// The full path of a stored screenshot that may be sent to a provider: the
// stored-path check, and the file really inside the screenshots folder.
Result<std::filesystem::path> screenshot_for_provider(shell::Context& ctx, const std::string& path);

// The command: {read, elapsedMs}.
shell::Outcome read_chart_image(shell::Context& ctx, const shell::Args& args);

}  // namespace vantorell::ai
