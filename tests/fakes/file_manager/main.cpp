// A desktop file manager as the program meets it over D-Bus: it owns
// org.freedesktop.FileManager1 on the session bus named by
// DBUS_SESSION_BUS_ADDRESS and writes one line per request to its standard
// output ("ShowItems <uri>", "ShowFolders <uri>", ...), after a first line
// "ready <bus address>" once the name is its own. It ends when its standard
// input closes, so it never outlives the test that started it; run under
// dbus-run-session, its private bus ends with it.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  const char* startup = nullptr;
  g_variant_get(params, "(as&s)", &uris, &startup);
  const char* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) std::printf("%s %s\n", method, uri);
  std::fflush(stdout);
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_bus(GDBusConnection* bus, const char*, gpointer) {
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

void on_name(GDBusConnection*, const char*, gpointer) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::printf("ready %s\n", address ? address : "");
  std::fflush(stdout);
}

void on_lost(GDBusConnection*, const char* name, gpointer loop) {
  std::fprintf(stderr, "could not own %s\n", name);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, nullptr);
  std::thread([] {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }).detach();
  g_main_loop_run(loop);
  return 1;
}
