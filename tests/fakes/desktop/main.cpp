// The desktop around the window, as a trader's other programs meet it on the
// same X display: the clipboard they copy to and read from, and the screen
// they see. Each mode prints "ready" once in place and ends when its standard
// input closes, so it never outlives the test that started it.
//
//   vantorell-desktop-probe copy-image <png>     an image on the clipboard, as
//                                                an image viewer copies one
//   vantorell-desktop-probe copy-bytes <type> <file>  the file's bytes on the
//                                                clipboard as they are, offered
//                                                as <type> only, as a program
//                                                copies a picture it keeps encoded
//   vantorell-desktop-probe copy-files <path>... files on the clipboard, as a
//                                                file manager copies them
//   vantorell-desktop-probe paste-text           prints the clipboard's text
//                                                (or nothing) and ends
//   vantorell-desktop-probe watch <x> <y> <w> <h>  prints "<ms> <r> <g> <b>"
//                                                (the mean colour of that part
//                                                of the screen) whenever it
//                                                changes, from the start
//   vantorell-desktop-probe close-window <title>  asks every top-level window
//                                                of that title to close, as a
//                                                window manager's close button
//                                                does, and ends (1: none found)
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The test closes our standard input when it is done with us.
void quit_when_stdin_closes() {
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), [](GIOChannel* ch, GIOCondition, gpointer) -> gboolean {
    gchar buf[256];
    gsize n = 0;
    if (g_io_channel_read_chars(ch, buf, sizeof buf, &n, nullptr) != G_IO_STATUS_NORMAL || n == 0) {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }, nullptr);
}

void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

int copy_image(const char* file) {
  GError* err = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file, &err);
  if (!image) {
    std::fprintf(stderr, "%s\n", err->message);
    return 1;
  }
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
  g_object_unref(image);
  ready();
  quit_when_stdin_closes();
  gtk_main();
  return 0;
}

// What the clipboard offers, under one type only, until the test is done.
std::string offered_type, offered_bytes;

int offer(std::string type, std::string bytes) {
  offered_type = std::move(type);
  offered_bytes = std::move(bytes);
  const GtkTargetEntry targets[] = {{const_cast<gchar*>(offered_type.c_str()), 0, 0}};
  gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
        gtk_selection_data_set(data, gdk_atom_intern(offered_type.c_str(), FALSE), 8,
                               reinterpret_cast<const guchar*>(offered_bytes.data()), static_cast<gint>(offered_bytes.size()));
      },
      nullptr, nullptr);
  ready();
  quit_when_stdin_closes();
  gtk_main();
  return 0;
}

int copy_bytes(const char* type, const char* file) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* err = nullptr;
  if (!g_file_get_contents(file, &contents, &length, &err)) {
    std::fprintf(stderr, "%s\n", err->message);
    return 1;
  }
  std::string bytes(contents, length);
  g_free(contents);
  return offer(type, std::move(bytes));
}

int copy_files(int count, char** paths) {
  std::string uri_list;
  for (int i = 0; i < count; ++i) {
    gchar* uri = g_filename_to_uri(paths[i], nullptr, nullptr);
    uri_list += std::string(uri) + "\r\n";
    g_free(uri);
  }
  return offer("text/uri-list", std::move(uri_list));
}

int paste_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text) std::fputs(text, stdout);
  g_free(text);
  return 0;
}

struct Watch {
  int x, y, w, h;
  std::chrono::steady_clock::time_point start;
  int last[3] = {-1, -1, -1};
};

gboolean sample(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  GdkPixbuf* part = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), watch->x, watch->y, watch->w, watch->h);
  if (!part) return G_SOURCE_CONTINUE;
  const int channels = gdk_pixbuf_get_n_channels(part), stride = gdk_pixbuf_get_rowstride(part);
  const guchar* pixels = gdk_pixbuf_get_pixels(part);
  long sum[3] = {0, 0, 0};
  for (int row = 0; row < watch->h; ++row)
    for (int col = 0; col < watch->w; ++col)
      for (int c = 0; c < 3; ++c) sum[c] += pixels[row * stride + col * channels + c];
  g_object_unref(part);
  int mean[3];
  for (int c = 0; c < 3; ++c) mean[c] = static_cast<int>(sum[c] / (watch->w * watch->h));
  if (mean[0] != watch->last[0] || mean[1] != watch->last[1] || mean[2] != watch->last[2]) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - watch->start);
    std::printf("%lld %d %d %d\n", static_cast<long long>(ms.count()), mean[0], mean[1], mean[2]);
    std::fflush(stdout);
    for (int c = 0; c < 3; ++c) watch->last[c] = mean[c];
  }
  return G_SOURCE_CONTINUE;
}

int watch(int x, int y, int w, int h) {
  static Watch state{x, y, w, h, std::chrono::steady_clock::now()};
  sample(&state);
  ready();
  // As often as a screen shows frames.
  g_timeout_add(10, sample, &state);
  quit_when_stdin_closes();
  gtk_main();
  return 0;
}

}  // namespace

// The windows directly under the root (no window manager runs here, so a
// program's top-level windows are its children) named `title`.
std::vector<Window> top_level_windows(Display* display, const char* title) {
  std::vector<Window> found;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::string(name) == title) found.push_back(children[i]);
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

int close_window(const char* title) {
  Display* display = gdk_x11_get_default_xdisplay();
  const std::vector<Window> windows = top_level_windows(display, title);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (Window w : windows) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &event);
  }
  XSync(display, False);
  return windows.empty() ? 1 : 0;
}

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "copy-image" && argc == 3) return copy_image(argv[2]);
  if (mode == "copy-bytes" && argc == 4) return copy_bytes(argv[2], argv[3]);
  if (mode == "copy-files" && argc >= 3) return copy_files(argc - 2, argv + 2);
  if (mode == "paste-text" && argc == 2) return paste_text();
  if (mode == "watch" && argc == 6) return watch(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (mode == "close-window" && argc == 3) return close_window(argv[2]);
  std::fprintf(stderr, "usage: vantorell-desktop-probe copy-image <png> | copy-bytes <type> <file> | copy-files <path>... | paste-text | watch <x> <y> <w> <h> | close-window <title>\n");
  return 2;
}
