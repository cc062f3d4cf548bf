#include "platform/clipboard.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "platform/image_format.h"

namespace vantorell::platform {
namespace {

using Answer = std::optional<ClipboardImage>;

// Shared by the GTK callbacks of one reading; a reading that ends without an
// answer (the clipboard's owner went away) breaks the promise.
struct Reading {
  std::promise<Answer> answer;
  void give(Answer a) { answer.set_value(std::move(a)); }
};

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Long enough for a large picture from a busy program, short enough that a
// paste never looks hung.
constexpr std::chrono::seconds kClipboardAnswerLimit{5};

// A copied picture in the form the copying program offered it, so a PNG or
// JPEG reaches the journal byte for byte.
constexpr const char* kDirectTypes[] = {"image/png", "image/jpeg"};

Answer read_file(const char* uri) {
  char* path = g_filename_from_uri(uri, nullptr, nullptr);
  if (!path) return std::nullopt;
  std::filesystem::path file(path);
  g_free(path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxClipboardFileBytes) return std::nullopt;
  ClipboardImage image;
  image.name = file.filename().string();
  auto modified = std::filesystem::last_write_time(file, ec);
  if (!ec) {
    auto since_epoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    image.modified_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  }
  std::ifstream in(file, std::ios::binary);
  image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  // Only PNG and JPEG are charts; anything else goes to the page by name
  // alone, which tells the trader so.
  if (auto format = sniff_image(image.bytes)) {
    image.type = format->mime;
  } else {
    image.bytes.clear();
    image.type = "application/octet-stream";
  }
  return image;
}

void on_uris(GtkClipboard*, gchar** uris, gpointer data) {
  std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
  // The list stays GTK's, which frees it after this call.
  reading->give(uris && uris[0] ? read_file(uris[0]) : std::nullopt);
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    reading->give(std::nullopt);
    return;
  }
  reading->give(ClipboardImage{std::string(buffer, size), "image/png", std::nullopt, std::nullopt});
  g_free(buffer);
}

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
  gint length = 0;
  const guchar* bytes = selection ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
  std::string content = bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), length) : "";
  // The offered type is trusted no further than its signature.
  auto format = sniff_image(content);
  if (!format) {
    reading->give(std::nullopt);
    return;
  }
  reading->give(ClipboardImage{std::move(content), std::string(format->mime), std::nullopt, std::nullopt});
}

void on_targets(GtkClipboard* board, GdkAtom* targets, gint count, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  for (const char* direct : kDirectTypes) {
    GdkAtom atom = gdk_atom_intern_static_string(direct);
    for (gint i = 0; i < count; ++i)
      if (targets[i] == atom) return gtk_clipboard_request_contents(board, atom, on_contents, reading);
  }
  if (targets && gtk_targets_include_image(targets, count, FALSE))
    return gtk_clipboard_request_image(board, on_image, reading);
  if (targets && gtk_targets_include_uri(targets, count)) return gtk_clipboard_request_uris(board, on_uris, reading);
  std::unique_ptr<Reading> done(reading);
  done->give(std::nullopt);
}

}  // namespace

std::optional<ClipboardImage> read_clipboard_image() {
  // Browser mode has no window and no clipboard of its own.
  if (gdk_display_get_default() == nullptr) return std::nullopt;
  auto* reading = new Reading();
  auto answer = reading->answer.get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        gtk_clipboard_request_targets(clipboard(), on_targets, data);
        return G_SOURCE_REMOVE;
      },
      reading, nullptr);
  // GTK gives up on a clipboard owner that never answers only after half a
  // minute; a few pastes from a hung program would hold every worker that
  // long. The reading stays with GTK's pending callback, which may still come
  // and answer a promise nobody waits on.
  if (answer.wait_for(kClipboardAnswerLimit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace vantorell::platform
