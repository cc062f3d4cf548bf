// Chart-image preparation: decoding by extension, the scale rule, the
// JPEG's encoder settings read back from its own bytes, and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstddef>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ai/chart_image.h"
#include "platform/base64.h"
#include "support/test_env.h"

using namespace vantorell::ai;
namespace platform = vantorell::platform;
namespace fs = std::filesystem;

namespace {

using Pixel = std::function<std::vector<uint16_t>(uint32_t x, uint32_t y)>;

// Made once and shared by the tests in this file, so a fixture written twice under one name
// replaces the earlier file.
fs::path dir() {
  static fs::path d = [] {
    fs::path p = vantorell::testing::test_env().root / "chart_images";
    fs::create_directories(p);
    return p;
  }();
  return d;
}

// Writes rows from px, which must return at least one value per channel. Depth must be 8 or 16, as
// depth / 8 gives the bytes per sample, and a colour type not listed below is laid out as four
// channels, so palette images do not fit here.
fs::path write_png(const std::string& name, uint32_t w, uint32_t h, int color, int depth, const Pixel& px) {
  fs::path path = dir() / name;
  FILE* f = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, depth, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = color == PNG_COLOR_TYPE_GRAY ? 1 : color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : color == PNG_COLOR_TYPE_RGB ? 3 : 4;
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels * (depth / 8));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      auto v = px(x, y);
      for (int c = 0; c < channels; ++c) {
        // PNG stores 16-bit samples with the high byte first, whatever the machine's own order.
        if (depth == 16) {
          row[(x * channels + c) * 2] = static_cast<uint8_t>(v[c] >> 8);
          row[(x * channels + c) * 2 + 1] = static_cast<uint8_t>(v[c] & 0xFF);
        } else {
          row[x * channels + c] = static_cast<uint8_t>(v[c]);
        }
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return path;
}

fs::path flat_png(const std::string& name, uint32_t w, uint32_t h) {
  return write_png(name, w, h, PNG_COLOR_TYPE_RGB, 8, [](uint32_t, uint32_t) { return std::vector<uint16_t>{30, 60, 90}; });
}

// value() throws on text that is not Base64, which fails the calling test.
std::string base64_decode(const std::string& text) { return platform::base64::decode(text).value(); }

// What the header segments say. The fields keep their zeros when no frame header is found, so a
// failed preparation shows up as a size mismatch.
struct JpegFacts {
  int width = 0, height = 0, components = 0;
  std::vector<std::pair<int, int>> sampling;  // per component
  std::vector<std::vector<int>> tables;        // quantisation tables in file (zig-zag) order
  bool baseline = false;
};

// Walks the marker segments, starting after the two-byte start marker. The length field counts its
// own two bytes but not the marker's, so the next segment lies at i + 2 + len. The walk ends at
// the scan header (0xDA), because compressed data follows it without a length.
JpegFacts jpeg_facts(const std::string& b) {
  JpegFacts f;
  auto u8 = [&b](size_t i) { return static_cast<uint8_t>(b[i]); };
  for (size_t i = 2; i + 4 < b.size();) {
    if (u8(i) != 0xFF) break;
    const uint8_t marker = u8(i + 1);
    const size_t len = (u8(i + 2) << 8) | u8(i + 3);
    if (marker == 0xDB) {
      // One segment may hold several tables, each an id byte and 64 one-byte values. With len =
      // 132 p takes i + 4 and i + 69 and stops at i + 134, giving two tables. Tables with 16-bit
      // entries would not fit this step.
      for (size_t p = i + 4; p < i + 2 + len; p += 65) {
        std::vector<int> t;
        for (int k = 0; k < 64; ++k) t.push_back(u8(p + 1 + k));
        f.tables.push_back(t);
      }
    } else if (marker == 0xC0 || marker == 0xC2) {
      f.baseline = marker == 0xC0;
      // The byte at i + 4 is the sample precision, so height starts at i + 5 and width at i + 7,
      // both high byte first.
      f.height = (u8(i + 5) << 8) | u8(i + 6);
      f.width = (u8(i + 7) << 8) | u8(i + 8);
      f.components = u8(i + 9);
      for (int c = 0; c < f.components; ++c) {
        // Each component takes three bytes: id, sampling factors, table number. The middle one
        // packs horizontal and vertical factors in its two halves: 0x11 is 1 by 1, 0x22 is 2 by 2.
        const uint8_t s = u8(i + 10 + c * 3 + 1);
        f.sampling.emplace_back(s >> 4, s & 0xF);
      }
    } else if (marker == 0xDA) {
      break;
    }
    i += 2 + len;
  }
  return f;
}

// Decodes the prepared JPEG back to RGB.
std::vector<uint8_t> decode_rgb(const std::string& bytes, int& w, int& h) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // libjpeg's standard handler ends the process on a fatal error, so this helper is only for bytes
  // expected to be a sound JPEG.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  // Must come after jpeg_read_header(), which sets a default here, and before
  // jpeg_start_decompress(), which fixes the choice. Asking for RGB gives three bytes per pixel
  // even if the file were stored as grey.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  w = cinfo.output_width, h = cinfo.output_height;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * w * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

// A failure is recorded without stopping the test, and an empty string is returned; jpeg_facts()
// reads that as an image of size 0.
std::string prepared_bytes(const fs::path& p, uint32_t limit) {
  auto r = prepare_chart_image(p, limit);
  EXPECT_TRUE(r) << r.error();
  return r ? base64_decode(*r) : std::string();
}

TEST(ChartImage, ScaleRule) {
  struct Case {
    uint32_t w, h, limit, ew, eh;
  };
  // The limit applies to the longer side and the ratio is kept: 1080 * 1600 / 1920 = 900, and 1000
  // * 1600 / 3000 = 533.3 becomes 533. A height of 2 * 1600 / 5000 = 0.64 must come out as 1,
  // since an image cannot have a side of 0. Images at or under the limit keep their size and are
  // not enlarged.
  const Case cases[] = {
      {1920, 1080, 1600, 1600, 900}, {1920, 1080, 1280, 1280, 720}, {1280, 1280, 1280, 1280, 1280},
      {1600, 900, 1600, 1600, 900},  {3000, 1000, 1600, 1600, 533}, {5000, 2, 1600, 1600, 1},
      {800, 600, 1600, 800, 600},
  };
  for (const auto& c : cases) {
    auto path = flat_png("s" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png", c.w, c.h);
    auto facts = jpeg_facts(prepared_bytes(path, c.limit));
    EXPECT_EQ(facts.width, static_cast<int>(c.ew)) << c.w << "x" << c.h << " @" << c.limit;
    EXPECT_EQ(facts.height, static_cast<int>(c.eh)) << c.w << "x" << c.h << " @" << c.limit;
  }
}

TEST(ChartImage, BaselineQuality85WithoutChromaSubsampling) {
  auto path = flat_png("settings.png", 64, 48);
  auto b64 = prepare_chart_image(path, 1600).value();
  // Padded Base64 comes in groups of four, and the alphabet check below also rules out line
  // breaks.
  EXPECT_EQ(b64.size() % 4, 0u);
  EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  const std::string bytes = base64_decode(b64);
  // A complete JPEG starts with FF D8 and ends with FF D9, so a file cut short would fail here.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xD8);
  EXPECT_EQ(static_cast<uint8_t>(bytes[bytes.size() - 2]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 0xD9);

  auto f = jpeg_facts(bytes);
  EXPECT_TRUE(f.baseline);
  ASSERT_EQ(f.components, 3);
  for (auto [hs, vs] : f.sampling) {
    EXPECT_EQ(hs, 1);
    EXPECT_EQ(vs, 1);
  }
  // ITU T.81 Annex K tables in zig-zag order, scaled to 30 %.
  const int luma[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
                        35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
                        80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  const int chroma[64] = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  // Fatal on purpose, as the loop indexes both tables. The first is luma and the second chroma.
  ASSERT_EQ(f.tables.size(), 2u);
  for (int k = 0; k < 64; ++k) {
    // libjpeg turns quality 85 into 200 - 2 * 85 = 30 percent, and the 50 rounds to nearest: 16
    // gives 530 / 100 = 5, 99 gives 3020 / 100 = 30. Both sides are in zig-zag order, so no
    // reordering is needed.
    EXPECT_EQ(f.tables[0][k], std::clamp((luma[k] * 30 + 50) / 100, 1, 255)) << k;
    EXPECT_EQ(f.tables[1][k], std::clamp((chroma[k] * 30 + 50) / 100, 1, 255)) << k;
  }
}

TEST(ChartImage, ColourTypes) {
  // Grey (16-bit) comes out as equal channels; RGBA keeps the colour under
  // full transparency.
  auto grey = write_png("grey16.png", 16, 16, PNG_COLOR_TYPE_GRAY, 16,
                        [](uint32_t, uint32_t) { return std::vector<uint16_t>{0x8080}; });
  int w = 0, h = 0;
  auto rgb = decode_rgb(prepared_bytes(grey, 1600), w, h);
  ASSERT_EQ(w, 16);
  for (size_t p = 0; p < rgb.size(); p += 3) {
    // The 16-bit sample 0x8080 reduces to 0x80 = 128; the margin allows for JPEG loss.
    EXPECT_NEAR(rgb[p], 128, 2);
    EXPECT_NEAR(rgb[p + 1], 128, 2);
    EXPECT_NEAR(rgb[p + 2], 128, 2);
  }
  auto clear = write_png("alpha.png", 16, 16, PNG_COLOR_TYPE_RGBA, 8,
                         [](uint32_t, uint32_t) { return std::vector<uint16_t>{200, 20, 40, 0}; });
  rgb = decode_rgb(prepared_bytes(clear, 1600), w, h);
  // Blending with a background at alpha 0 would leave only the background's colour, so finding
  // 200, 20, 40 shows that alpha was dropped. The image is flat, so one pixel is enough.
  EXPECT_NEAR(rgb[0], 200, 4);
  EXPECT_NEAR(rgb[1], 20, 4);
  EXPECT_NEAR(rgb[2], 40, 4);
}

TEST(ChartImage, DecoderByExtension) {
  auto png = flat_png("by_ext.png", 40, 30);
  // A JPEG under an upper-case .JPG reads with the JPEG decoder.
  const fs::path upper = dir() / "copy.JPG";
  {
    // The stream is a temporary that closes at the end of this statement, so the file is fully
    // written before it is read back.
    std::ofstream(upper, std::ios::binary) << base64_decode(prepare_chart_image(png, 1600).value());
  }
  EXPECT_EQ(jpeg_facts(prepared_bytes(upper, 1600)).width, 40);

  const fs::path wrong = dir() / "really_png.jpg";
  fs::copy_file(png, wrong, fs::copy_options::overwrite_existing);
  // The content is a valid PNG, but the extension alone picks the decoder, so the JPEG decoder
  // gets it and fails.
  auto r = prepare_chart_image(wrong, 1600);
  EXPECT_TRUE(r.error().starts_with("Could not read " + wrong.string() + ": ")) << r.error();

  // An unknown extension and none at all are both refused, although the bytes are a readable PNG.
  for (const char* name : {"chart.gif", "chart"}) {
    const fs::path p = dir() / name;
    fs::copy_file(png, p, fs::copy_options::overwrite_existing);
    auto e = prepare_chart_image(p, 1600);
    EXPECT_TRUE(e.error().starts_with("Could not read " + p.string() + ": ")) << e.error();
    // Some reason must follow the prefix; its wording is left open.
    EXPECT_GT(e.error().size(), ("Could not read " + p.string() + ": ").size());
  }
  const fs::path missing = dir() / "2026/03/none.png";
  EXPECT_EQ(prepare_chart_image(missing, 1600).error(),
            "Could not read " + missing.string() + ": No such file or directory (os error 2)");
}

// Appends one PNG chunk: length, type, data, checksum. The length covers the data alone, while the
// CRC covers type and data. It has to be right, or the decoder could reject the file for damage
// before its size is considered.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&out](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string body = std::string(type) + data;
  out += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

TEST(ChartImage, DecodeLimitFromTheHeaderAlone) {
  // 20000 x 20000 RGBA at 16 bits would need 3.2 GB: refused before any
  // pixel buffer is made (the file holds no pixel data at all).
  std::string ihdr;
  for (uint32_t v : {20000u, 20000u}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  }
  // Bit depth 16, colour type 6 (RGBA), then compression, filter and interlace methods 0. The
  // braces make a five-character string that keeps the zero bytes, which a plain literal would end
  // at.
  ihdr += std::string{16, 6, 0, 0, 0};
  std::string file = "\x89PNG\r\n\x1a\n";
  put_chunk(file, "IHDR", ihdr);
  put_chunk(file, "IDAT", "");
  put_chunk(file, "IEND", "");
  const fs::path huge = dir() / "huge.png";
  std::ofstream(huge, std::ios::binary) << file;
  EXPECT_EQ(prepare_chart_image(huge, 1600).error(), "Could not read " + huge.string() + ": Memory limit exceeded");

  // The same for a JPEG whose frame header claims 60000 x 60000.
  std::string jpeg = base64_decode(prepare_chart_image(flat_png("small.png", 8, 8), 1600).value());
  // Finds the baseline frame header and overwrites height and width in place. 60000 is 0xEA60, so
  // both high bytes become EA and both low bytes 60; the scan data still belongs to the 8 x 8
  // image.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
      jpeg[i + 5] = jpeg[i + 7] = static_cast<char>(0xEA);
      jpeg[i + 6] = jpeg[i + 8] = static_cast<char>(0x60);
      break;
    }
  const fs::path big = dir() / "huge.jpg";
  std::ofstream(big, std::ios::binary) << jpeg;
  EXPECT_EQ(prepare_chart_image(big, 1600).error(), "Could not read " + big.string() + ": Memory limit exceeded");
}

// A progressive JPEG of the given size, all grey, from libjpeg's own encoder.
std::string progressive_jpeg(int w, int h) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // With a null buffer jpeg_mem_dest() allocates the memory itself, and the caller has to free it.
  // Pointer and size are final only after jpeg_finish_compress(), which is why the copy is made
  // after that call.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Has to follow jpeg_set_defaults(), which would otherwise reset the scan script to a single
  // sequential pass.
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3, 128);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return out;
}

TEST(ChartImage, TheDecodersOwnMemoryCountsAgainstTheLimit) {
  const std::string small = progressive_jpeg(64, 48);
  const fs::path ok = dir() / "progressive.jpg";
  std::ofstream(ok, std::ios::binary) << small;
  // The small file goes through, so the refusal below is due to size and not to the progressive
  // format.
  EXPECT_EQ(jpeg_facts(prepared_bytes(ok, 1600)).width, 64);

  // 12000 x 12000 RGB is 432 MB of pixels, inside the limit; but a
  // progressive file also keeps every coefficient until its last scan (twice
  // that again), so it is refused before either buffer exists.
  std::string big = small;
  // Same patch as for the baseline file, but progressive frames are marked FF C2. 12000 is 0x2EE0,
  // written as 2E and E0.
  for (size_t i = 2; i + 9 < big.size(); ++i)
    if (static_cast<uint8_t>(big[i]) == 0xFF && static_cast<uint8_t>(big[i + 1]) == 0xC2) {
      big[i + 5] = big[i + 7] = static_cast<char>(12000 >> 8);
      big[i + 6] = big[i + 8] = static_cast<char>(12000 & 0xFF);
      break;
    }
  const fs::path huge = dir() / "huge_progressive.jpg";
  std::ofstream(huge, std::ios::binary) << big;
  EXPECT_EQ(prepare_chart_image(huge, 1600).error(), "Could not read " + huge.string() + ": Memory limit exceeded");
}

TEST(ChartImage, BatchStopsAtTheFirstFailure) {
  auto a = flat_png("a.png", 10, 10);
  // One result per path is expected, so a path given twice yields two entries.
  auto ok = prepare_chart_images_job({a, a}, 1600);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 2u);
  // The missing file sits between two good ones: the call returns its error in place of a list, so
  // the image already prepared is not handed back.
  auto bad = prepare_chart_images_job({a, dir() / "gone.png", a}, 1600);
  EXPECT_TRUE(bad.error().starts_with("Could not read ")) << bad.error();
}

}  // namespace
