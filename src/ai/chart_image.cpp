#include "ai/chart_image.h"

// libjpeg's header needs FILE and size_t declared first.
#include <cstdio>
#include <cstddef>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <future>
#include <memory>
#include <mutex>

#include "platform/base64.h"
#include "platform/known_folders.h"
#include "shell/runtime.h"

namespace vantorell::ai {

namespace {

// Pixels in the image's own colour type: 1 to 4 channels (grey, grey +
// alpha, RGB, RGBA) of 8 or 16 bits each. Each depth keeps its own sample
// type, so an 8-bit image (nearly every screenshot) takes one byte a sample.
struct Image {
  uint32_t width = 0, height = 0;
  int channels = 0;
  int bits = 8;
  std::vector<uint8_t> samples8;    // bits == 8: width * height * channels
  std::vector<uint16_t> samples16;  // bits == 16, in native byte order
};

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

constexpr const char* kMemoryLimit = "Memory limit exceeded";

// A decode above this size waits for any other one to finish: several large
// screenshots read at once (a deep read, or reads from two pages) would each
// hold their full-size pixels together and multiply the peak.
constexpr uint64_t kLargeDecodeBytes = 64ull * 1024 * 1024;

std::mutex& large_decode_gate() {
  static std::mutex gate;
  return gate;
}

// Holds the gate for a large decode from before its buffer exists until the
// buffer is gone; small decodes pass freely.
void enter_decode(std::unique_lock<std::mutex>& gate, uint64_t bytes) {
  if (bytes > kLargeDecodeBytes && !gate.owns_lock()) gate = std::unique_lock(large_decode_gate());
}

// ---------------------------------------------------------------------------
// PNG

struct PngErrors {
  std::string message;
  jmp_buf jump;
};

void png_on_error(png_structp png, png_const_charp msg) {
  auto* e = static_cast<PngErrors*>(png_get_error_ptr(png));
  e->message = msg ? msg : "PNG error";
  longjmp(e->jump, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// Decodes into `out`; returns an error text or "".
std::string decode_png(FILE* file, Image& out, std::unique_lock<std::mutex>& gate) {
  PngErrors errors;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, png_on_error, png_on_warning);
  if (!png) return "Format error decoding Png: out of memory";
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  struct Cleanup {
    png_structp* p;
    png_infop* i;
    ~Cleanup() { png_destroy_read_struct(p, i, nullptr); }
  } cleanup{&png, &info};
  if (!info) return "Format error decoding Png: out of memory";

  if (setjmp(errors.jump)) return "Format error decoding Png: " + errors.message;
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Palette and low-bit grey become 8-bit samples, a transparency chunk an
  // alpha channel, as any viewer would show them.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // 16-bit samples come out in the machine's own order, straight into the
  // buffer they are kept in.
  if (depth == 16) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  // The limit is judged from the header, before any pixel buffer exists, on
  // the bytes the buffer will really take.
  const uint64_t rowbytes = png_get_rowbytes(png, info);
  const uint64_t bytes = rowbytes * h;
  if (bytes > kDecodeLimitBytes) return kMemoryLimit;
  enter_decode(gate, bytes);

  out.width = w;
  out.height = h;
  out.channels = channels;
  out.bits = bits;
  uint8_t* base = nullptr;
  if (bits == 16) {
    out.samples16.resize(static_cast<size_t>(w) * h * channels);
    base = reinterpret_cast<uint8_t*>(out.samples16.data());
  } else {
    out.samples8.resize(static_cast<size_t>(w) * h * channels);
    base = out.samples8.data();
  }
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = base + y * rowbytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return "";
}

// ---------------------------------------------------------------------------
// JPEG

struct JpegErrors {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  std::string message;
};

void jpeg_on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  char buf[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buf);
  e->message = buf;
  longjmp(e->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

std::string decode_jpeg(FILE* file, Image& out, std::unique_lock<std::mutex>& gate) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpeg_on_error;
  errors.mgr.emit_message = jpeg_quiet;
  std::vector<uint8_t> cmyk_row;
  if (setjmp(errors.jump)) {
    const bool too_big = errors.mgr.msg_code == JERR_NO_BACKING_STORE;
    jpeg_destroy_decompress(&cinfo);
    return too_big ? kMemoryLimit : "Format error decoding Jpeg: " + errors.message;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE)
    cinfo.out_color_space = JCS_GRAYSCALE;
  else
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  const int channels = cmyk ? 4 : cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  const int kept = cmyk ? 3 : channels;
  const uint64_t bytes = uint64_t{cinfo.image_width} * cinfo.image_height * kept;
  if (bytes > kDecodeLimitBytes) {
    jpeg_destroy_decompress(&cinfo);
    return kMemoryLimit;
  }
  // What the decoder needs beside the pixels counts too: a progressive or
  // multi-scan file keeps every coefficient of the image (twice the pixels'
  // size) until its last scan. Without a backing store the library refuses
  // such a file outright when it does not fit in what is left.
  cinfo.mem->max_memory_to_use = static_cast<long>(kDecodeLimitBytes - bytes);
  enter_decode(gate, bytes);
  jpeg_start_decompress(&cinfo);
  const uint32_t w = cinfo.output_width, h = cinfo.output_height;
  out.width = w;
  out.height = h;
  out.channels = kept;
  out.bits = 8;
  out.samples8.resize(static_cast<size_t>(w) * h * kept);
  if (cmyk) cmyk_row.resize(static_cast<size_t>(w) * 4);
  const bool adobe_inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < h) {
    uint8_t* dest = out.samples8.data() + static_cast<size_t>(cinfo.output_scanline) * w * kept;
    JSAMPROW row = cmyk ? cmyk_row.data() : dest;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!cmyk) continue;
    // Adobe writes CMYK inverted; either way ink times key gives the colour.
    for (uint32_t x = 0; x < w; ++x) {
      int c = cmyk_row[x * 4], m = cmyk_row[x * 4 + 1], y = cmyk_row[x * 4 + 2], k = cmyk_row[x * 4 + 3];
      if (!adobe_inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      dest[x * 3] = static_cast<uint8_t>(c * k / 255);
      dest[x * 3 + 1] = static_cast<uint8_t>(m * k / 255);
      dest[x * 3 + 2] = static_cast<uint8_t>(y * k / 255);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return "";
}

// ---------------------------------------------------------------------------
// Scaling: a separable triangle filter through a floating-point
// intermediate, vertical pass first. The intermediate is made one output row
// at a time, so beside the source only a row and the small result exist.

struct Weights {
  size_t left = 0;
  std::vector<double> w;
};

std::vector<Weights> triangle_weights(uint32_t in, uint32_t out) {
  const double ratio = static_cast<double>(in) / out;
  const double scale = std::max(ratio, 1.0);
  const double support = 1.0 * scale;
  std::vector<Weights> all(out);
  for (uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * ratio;
    int64_t left = static_cast<int64_t>(std::floor(centre - support));
    left = std::clamp<int64_t>(left, 0, static_cast<int64_t>(in) - 1);
    int64_t right = static_cast<int64_t>(std::ceil(centre + support));
    right = std::clamp<int64_t>(right, left + 1, in);
    Weights& ws = all[o];
    ws.left = static_cast<size_t>(left);
    double sum = 0;
    for (int64_t i = left; i < right; ++i) {
      const double d = std::abs((i - (centre - 0.5)) / scale);
      const double k = d < 1.0 ? 1.0 - d : 0.0;
      ws.w.push_back(k);
      sum += k;
    }
    if (sum > 0)
      for (double& k : ws.w) k /= sum;
  }
  return all;
}

template <class T>
std::vector<T> resize_samples(const std::vector<T>& src, uint32_t width, uint32_t height, int c, uint32_t nw,
                              uint32_t nh) {
  constexpr double maxv = sizeof(T) == 2 ? 65535.0 : 255.0;
  const size_t row_len = static_cast<size_t>(width) * c;
  const auto vw = triangle_weights(height, nh);
  const auto hw = triangle_weights(width, nw);
  std::vector<double> acc(row_len);
  std::vector<float> mid(row_len);
  std::vector<T> out(static_cast<size_t>(nw) * nh * c);
  for (uint32_t y = 0; y < nh; ++y) {
    // Vertical: each sample sums its source rows in the same order as a
    // whole-image pass would, walking the rows in memory order.
    const Weights& ws = vw[y];
    std::fill(acc.begin(), acc.end(), 0.0);
    for (size_t k = 0; k < ws.w.size(); ++k) {
      const T* row = src.data() + (ws.left + k) * row_len;
      const double wk = ws.w[k];
      for (size_t i = 0; i < row_len; ++i) acc[i] += wk * row[i];
    }
    for (size_t i = 0; i < row_len; ++i) mid[i] = static_cast<float>(acc[i]);
    // Horizontal: rounded and clamped to the sample range.
    T* dest = out.data() + static_cast<size_t>(y) * nw * c;
    for (uint32_t x = 0; x < nw; ++x) {
      const Weights& hx = hw[x];
      for (int ch = 0; ch < c; ++ch) {
        double sum = 0;
        for (size_t k = 0; k < hx.w.size(); ++k) sum += hx.w[k] * mid[(hx.left + k) * c + ch];
        dest[static_cast<size_t>(x) * c + ch] = static_cast<T>(std::clamp(std::round(sum), 0.0, maxv));
      }
    }
  }
  return out;
}

// Replaces the image by its scaled copy; the full-size pixels are freed here.
void resize(Image& img, uint32_t nw, uint32_t nh) {
  if (img.bits == 16)
    img.samples16 = resize_samples(img.samples16, img.width, img.height, img.channels, nw, nh);
  else
    img.samples8 = resize_samples(img.samples8, img.width, img.height, img.channels, nw, nh);
  img.width = nw;
  img.height = nh;
}

// Grey to three channels, 16 to 8 bits, alpha dropped without blending.
template <class T>
std::vector<uint8_t> to_rgb8(const std::vector<T>& samples, size_t pixels, int c) {
  std::vector<uint8_t> rgb(pixels * 3);
  auto to8 = [](T v) -> uint8_t {
    if constexpr (sizeof(T) == 2) return static_cast<uint8_t>((static_cast<uint32_t>(v) + 128) / 257);
    else return static_cast<uint8_t>(v);
  };
  for (size_t p = 0; p < pixels; ++p) {
    const T* s = &samples[p * c];
    if (c <= 2) {
      rgb[p * 3] = rgb[p * 3 + 1] = rgb[p * 3 + 2] = to8(s[0]);
    } else {
      rgb[p * 3] = to8(s[0]);
      rgb[p * 3 + 1] = to8(s[1]);
      rgb[p * 3 + 2] = to8(s[2]);
    }
  }
  return rgb;
}

std::vector<uint8_t> to_rgb8(const Image& img) {
  const size_t pixels = static_cast<size_t>(img.width) * img.height;
  return img.bits == 16 ? to_rgb8(img.samples16, pixels, img.channels) : to_rgb8(img.samples8, pixels, img.channels);
}

// Baseline JPEG, standard tables scaled for the quality, standard Huffman
// tables, every component at full resolution: chroma subsampling smears the
// thin coloured lines of indicators that the model has to read.
Result<std::string> encode_jpeg(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  using R = Result<std::string>;
  if (w < 1 || h < 1 || w > 65535 || h > 65535)
    return R::failure("The encoder or decoder for Jpeg does not support the image dimensions " + std::to_string(w) +
                      "x" + std::to_string(h));
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpeg_on_error;
  errors.mgr.emit_message = jpeg_quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return R::failure(errors.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.optimize_coding = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + static_cast<size_t>(cinfo.next_scanline) * w * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return bytes;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

template <class T>
Result<T> await_job(std::function<Result<T>()> work) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  try {
    shell::Runtime::get().spawn_blocking([promise, work = std::move(work)] {
      try {
        promise->set_value(work());
      } catch (const std::exception& e) {
        promise->set_value(Result<T>::failure(std::string("task panicked: ") + e.what()));
      }
    });
    return future.get();
  } catch (const std::exception& e) {
    // The pool is gone (shutting down) or the job was dropped unrun.
    return Result<T>::failure(e.what());
  }
}

}  // namespace

Result<std::string> prepare_chart_image(const std::filesystem::path& path, uint32_t limit) {
  using R = Result<std::string>;
  auto unreadable = [&path](const std::string& reason) {
    return R::failure("Could not read " + path.string() + ": " + reason);
  };
  FilePtr file(fopen(path.c_str(), "rb"));
  if (!file) return unreadable(platform::os_error_text(errno));
  static thread_local char buffer[8192];
  setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);

  // The name decides the decoder; a PNG named .jpg must fail, not be sniffed.
  const std::string ext = lower_ascii(path.extension().string());
  Image img;
  std::unique_lock<std::mutex> gate;
  std::string err;
  if (ext == ".png" || ext == ".apng") {
    err = decode_png(file.get(), img, gate);
  } else if (ext == ".jpg" || ext == ".jpeg" || ext == ".jfif") {
    err = decode_jpeg(file.get(), img, gate);
  } else if (ext.empty()) {
    err = "The image format could not be determined";
  } else {
    err = "The file extension " + path.extension().string() + " was not recognized as an image format";
  }
  file.reset();
  if (!err.empty()) return unreadable(err);

  if (std::max(img.width, img.height) > limit) {
    const double ratio = std::min(static_cast<double>(limit) / img.width, static_cast<double>(limit) / img.height);
    const auto nw = static_cast<uint32_t>(std::max<long long>(1, std::llround(img.width * ratio)));
    const auto nh = static_cast<uint32_t>(std::max<long long>(1, std::llround(img.height * ratio)));
    resize(img, nw, nh);
  }
  // From here on only bounded buffers exist: the next large decode may start.
  if (gate.owns_lock()) gate.unlock();
  const std::vector<uint8_t> rgb = to_rgb8(img);
  const uint32_t w = img.width, h = img.height;
  img = Image();
  auto jpeg = encode_jpeg(rgb, w, h);
  if (!jpeg) return jpeg;
  return platform::base64::encode(*jpeg);
}

Result<std::vector<std::string>> prepare_chart_images(const std::vector<std::filesystem::path>& paths,
                                                      uint32_t limit) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    auto one = prepare_chart_image(p, limit);
    if (!one) return Result<std::vector<std::string>>::failure(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

Result<std::string> prepare_chart_image_job(const std::filesystem::path& path, uint32_t limit) {
  return await_job<std::string>([path, limit] { return prepare_chart_image(path, limit); });
}

Result<std::vector<std::string>> prepare_chart_images_job(const std::vector<std::filesystem::path>& paths,
                                                          uint32_t limit) {
  return await_job<std::vector<std::string>>([paths, limit] { return prepare_chart_images(paths, limit); });
}

}  // namespace vantorell::ai
