/*
 * Passes addresses to GLib's default-handler launch and asks the file manager over the session bus
 * to select a file. reveal_item_in_dir ends in open_url when the bus or the call fails, so both
 * report alike: nothing on success, text on failure.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <memory>

namespace vantorell::platform {
namespace {

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace

std::optional<std::string> open_url(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    ErrorPtr err(raw);
    return std::string(err ? err->message : "could not open the address");
  }
  return std::nullopt;
}

std::optional<std::string> reveal_item_in_dir(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "path does not exist: " + path.string();
  GError* raw = nullptr;
  // GFile builds the URI, so spaces and other special characters come out percent-encoded.
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
  char* uri = g_file_get_uri(file.get());
  std::string item(uri);
  g_free(uri);
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const char* items[] = {item.c_str(), nullptr};
    // Blocks for at most 5000 ms. A null reply means the call failed, and raw then holds an error
    // to free.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return std::nullopt;
    }
    if (raw) g_error_free(raw), raw = nullptr;
  }
  return open_url(std::filesystem::is_directory(path) ? item : "file://" + path.parent_path().string());
}

}  // namespace vantorell::platform
