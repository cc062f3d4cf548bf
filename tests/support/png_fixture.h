#pragma once
// A flat grey RGB picture written as a PNG file: the stand-in for a chart
// screenshot where only the file's presence and size matter.
#include <cstdint>
#include <filesystem>

namespace vantorell::testing {

void write_grey_png(const std::filesystem::path& path, uint32_t width, uint32_t height);

}  // namespace vantorell::testing
