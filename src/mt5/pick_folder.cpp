// The folder chooser behind mt5_pick_folder. The command waits on a task of
// the blocking pool while the chooser runs on the GTK main loop, which is the
// only thread GTK may be used from.
#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "mt5/bridge.h"
#include "mt5/commands.h"

namespace vantorell::mt5 {
namespace {

using Answer = std::optional<std::string>;

// Shared by the idle source that opens the chooser and by the chooser
// itself; when the last owner goes without an answer the promise breaks and
// the waiting command answers "channel closed".
struct Chooser {
  std::promise<Answer> answer;
  bool answered = false;
};
using ChooserRef = std::shared_ptr<Chooser>;

void drop_ref(gpointer data) { delete static_cast<ChooserRef*>(data); }

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto& chooser = **static_cast<ChooserRef*>(data);
  Answer chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A location that is no file-system path (a network place) is no answer.
      if (char* path = g_file_get_path(file)) {
        chosen = path_text(path);
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  if (!chooser.answered) {
    chooser.answered = true;
    chooser.answer.set_value(std::move(chosen));
  }
  // Releases the dialog and with it its reference to the chooser.
  g_object_unref(dialog);
}

gboolean open_chooser(gpointer data) {
  const ChooserRef& chooser = *static_cast<ChooserRef*>(data);
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  auto* ref = new ChooserRef(chooser);
  g_object_set_data_full(G_OBJECT(native), "vantorell-chooser", ref, drop_ref);
  g_signal_connect(native, "response", G_CALLBACK(on_response), ref);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  return G_SOURCE_REMOVE;
}

}  // namespace

Outcome mt5_pick_folder(Context&, const Args&) {
  // Without the window (browser mode) there is nowhere to show a chooser:
  // the answer is "no folder".
  if (gdk_display_get_default() == nullptr) return Outcome::success(nullptr);
  std::future<Answer> answer;
  {
    auto chooser = std::make_shared<Chooser>();
    answer = chooser->answer.get_future();
    g_idle_add_full(G_PRIORITY_DEFAULT, open_chooser, new ChooserRef(std::move(chooser)), drop_ref);
  }
  try {
    Answer chosen = answer.get();
    return Outcome::success(chosen ? Json(*chosen) : Json(nullptr));
  } catch (const std::future_error&) {
    // The chooser went away without answering.
    return Outcome::failure("channel closed");
  }
}

}  // namespace vantorell::mt5
