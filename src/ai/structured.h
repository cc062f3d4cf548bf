#pragma once
// One complete model reply, usually held to a JSON schema: the call under
// every AI command except the chat.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/provider.h"

namespace vantorell::ai {

struct TextPart {
  std::string text;
};
struct ImagePart {
  std::string base64_jpeg;  // always sent as image/jpeg
};
using ContentPart = std::variant<TextPart, ImagePart>;

struct StructuredRequest {
  std::optional<double> temperature;  // reaches Ollama only
  ProviderConfig config;
  std::string system;
  std::vector<ContentPart> parts;
  std::optional<Json> schema;  // none asks for free text
};

inline constexpr std::string_view kLatinLettersRule =
    "Write only with Latin letters. Never use Chinese, Japanese or Korean characters or punctuation, not even for a "
    "single word.";
extern const std::string_view kIndonesianInstruction;

// The reply text, asked once more when it mixes in CJK characters.
Result<std::string> ask_structured(const StructuredRequest& request);
// One provider call, with the language rules added to the system text.
Result<std::string> call_provider_structured(const StructuredRequest& request);

// {"type":"string","enum":[…]} in the given order.
Json string_enum_schema(const std::vector<std::string>& values);
// A strict object schema: every property required, in the given order.
Json object_schema(const std::vector<std::pair<std::string, Json>>& properties);

// The reply's member under `key` when it is a string, trimmed, lower-cased,
// blanks and hyphens as underscores; `fallback` when not one of `allowed`.
std::string normalize_enum_value(const Json& reply, std::string_view key, const std::vector<std::string>& allowed,
                                 std::string_view fallback);

// The JSON object in a model's reply: from its first "{" to its last "}".
// Fails with "The model did not reply with JSON: …" or "The model's reply did
// not match the expected format (…): …". `strict` refuses repeated keys (for
// replies read as typed records).
Result<Json> extract_reply_json(std::string_view reply, bool strict);

}  // namespace vantorell::ai
