/*
 * Writes a solid grey RGB image to disk through libpng's row-by-row writer, so the whole picture
 * is never held in memory.
 */
#include "support/png_fixture.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace vantorell::testing {

void write_grey_png(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  FILE* f = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Three bytes per pixel, all 90, make one grey row that is written height times; width 4 gives
  // 12 bytes.
  std::vector<uint8_t> row(width * 3, 90);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

}  // namespace vantorell::testing
