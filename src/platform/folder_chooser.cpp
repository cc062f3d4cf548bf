#include "platform/folder_chooser.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace vantorell::platform {
namespace {

using Answer = std::optional<std::filesystem::path>;

// Shared by the posted step that opens the chooser and by the chooser
// itself; when the last owner goes without an answer the promise breaks and
// the waiting caller learns that no answer will come.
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
        chosen = std::filesystem::path(path);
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

void open_chooser(const ChooserRef& chooser) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  auto* ref = new ChooserRef(chooser);
  g_object_set_data_full(G_OBJECT(native), "vantorell-chooser", ref, drop_ref);
  g_signal_connect(native, "response", G_CALLBACK(on_response), ref);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

FolderChoice choose_folder(const PostUi& post_ui) {
  std::future<Answer> answer;
  {
    auto chooser = std::make_shared<Chooser>();
    answer = chooser->answer.get_future();
    // Even asking for the display is a toolkit call, so it is asked on the
    // loop too; without one (browser mode) the answer is no folder.
    post_ui([chooser = std::move(chooser)] {
      if (gdk_display_get_default() != nullptr) return open_chooser(chooser);
      chooser->answered = true;
      chooser->answer.set_value(std::nullopt);
    });
  }
  try {
    return FolderChoice{answer.get(), false};
  } catch (const std::future_error&) {
    return FolderChoice{std::nullopt, true};
  }
}

}  // namespace vantorell::platform
