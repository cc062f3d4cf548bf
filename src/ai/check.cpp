/*
 * Checks that a configured provider answers, and times a small real prompt. A local server is
 * asked for its model list and the configured name is looked up in it, while hosted kinds are
 * asked for a models endpoint with the stored key. Problems come back as ready-to-show text, and
 * an empty Fail means success. The timed test repeats the local lookup first and then sends its
 * prompt through ask_structured.
 */
#include "ai/check.h"

#include <chrono>

#include "ai/structured.h"
#include "platform/http_client.h"
#include "platform/percent.h"
#include "platform/utf8.h"

namespace vantorell::ai {

namespace {

void replace_every(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // Searching resumes after the inserted text, so a replacement that itself contains the search
  // text is not replaced again without end.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// The model as one path segment: a "/", "?", "#" or ".." in it must not
// steer a request that carries the key to another path on the host.
std::string path_segment(const std::string& text) {
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return platform::percent::encode(text);
}

}  // namespace

Fail list_models(const ProviderConfig& config) {
  const std::string base = trim_trailing_slashes(local_base(config));
  const std::string url = base + "/models";
  auto reply = ai_get_json(url, {}, std::nullopt);
  if (!reply) {
    // Name the server, not its list, in "Can't reach …".
    std::string text = reply.error();
    replace_every(text, url, base);
    return text;
  }
  std::vector<std::string> ids;
  // A reply of another shape gives no ids instead of an error, so it ends in the "isn't installed"
  // message with "none" as the list.
  if (reply->is_object())
    if (auto data = reply->find("data"); data != reply->end() && data->is_array())
      for (const auto& item : *data)
        if (item.is_object())
          if (auto id = item.find("id"); id != item.end() && id->is_string()) ids.push_back(id->get<std::string>());

  const std::string model(platform::utf8::trim(config.model));
  // A name without a tag also matches its ":latest" entry: "abc" is found as "abc:latest", but not
  // as "abc:8b".
  for (const auto& id : ids)
    if (id == model || id == model + ":latest") return std::nullopt;
  std::string installed;
  for (const auto& id : ids) installed += (installed.empty() ? "" : ", ") + id;
  if (installed.empty()) installed = "none";
  return "Connected to " + base + ", but the model \"" + model + "\" isn't installed (installed: " + installed +
         "). Run: ollama pull " + model;
}

Fail check_ai_server(const ProviderConfig& config) {
  const std::string model(platform::utf8::trim(config.model));
  if (model.empty()) return "Choose a model.";
  switch (config.kind) {
    case ProviderKind::Local: return list_models(config);
    case ProviderKind::OpenAi:
    case ProviderKind::ChatGpt:
    case ProviderKind::Gemini: {
      auto key = read_api_key(config.kind);
      if (!key) return key.error();
      const std::string base = openai_compatible_base(config);
      // A key that is absent is no error for these kinds. The request then goes out without one,
      // and the URL rule applies only when there is a key to protect.
      if (key->has_value())
        if (auto err = require_safe_key_url(base)) return err;
      auto reply = ai_get_json(endpoint_url(base, "/models"), {}, *key);
      if (!reply) return reply.error();
      return std::nullopt;
    }
    case ProviderKind::Anthropic: {
      auto key = read_api_key(ProviderKind::Anthropic);
      if (!key) return key.error();
      if (!key->has_value()) return "Add your Anthropic API key.";
      const std::string base = anthropic_base(config);
      if (auto err = require_safe_key_url(base)) return err;
      // Asks for the one model by name, so an unknown model fails here too; the branch above never
      // compares the list with the configured model.
      auto reply = ai_get_json(endpoint_url(base, "/v1/models/") + path_segment(model),
                               {{"x-api-key", **key}, {"anthropic-version", "2026-10-21"}}, std::nullopt);
      if (!reply) return reply.error();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

Result<uint64_t> test_ai_connection(const ProviderConfig& config) {
  // Done before the clock starts, so the lookup is not counted and a missing model yields the pull
  // command.
  if (config.kind == ProviderKind::Local)
    if (auto err = list_models(config)) return Result<uint64_t>::failure(*err);
  const auto start = std::chrono::steady_clock::now();
  StructuredRequest req;
  req.config = config;
  req.system = "You are a helpful assistant.";
  req.parts.push_back(TextPart{"Reply with the single word OK."});
  auto reply = ask_structured(req);
  if (!reply) return Result<uint64_t>::failure(reply.error());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<uint64_t>(ms < 0 ? 0 : ms);
}

}  // namespace vantorell::ai
