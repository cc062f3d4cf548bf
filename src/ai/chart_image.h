#pragma once
// A stored screenshot turned into a bounded JPEG, Base64-encoded, for a
// vision model. CPU work: run it on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/provider.h"

namespace vantorell::ai {

// Longest side a provider gets: smaller for a local model.
inline uint32_t side_limit(ProviderKind kind) { return kind == ProviderKind::Local ? 1280 : 1600; }

// Decoded pixels may take at most this much memory.
inline constexpr uint64_t kDecodeLimitBytes = 512ull * 1024 * 1024;
inline constexpr int kJpegQuality = 85;

// The decoder is chosen by the file name's extension alone (png, apng; jpg,
// jpeg, jfif). Fails with "Could not read {path}: {reason}", or with the
// encoder's text alone.
Result<std::string> prepare_chart_image(const std::filesystem::path& path, uint32_t side_limit);
// Each path in order within one job; the first failure is the result.
Result<std::vector<std::string>> prepare_chart_images(const std::vector<std::filesystem::path>& paths,
                                                      uint32_t side_limit);

// The same work as a job on the run time's blocking pool, awaited.
Result<std::string> prepare_chart_image_job(const std::filesystem::path& path, uint32_t side_limit);
Result<std::vector<std::string>> prepare_chart_images_job(const std::vector<std::filesystem::path>& paths,
                                                          uint32_t side_limit);

}  // namespace vantorell::ai
