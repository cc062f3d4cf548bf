// The folder chooser on a real X display (ctest runs this under Xvfb): it
// opens through the UI post it is given, and answers with what the trader
// did in it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "platform/folder_chooser.h"

namespace {

namespace fs = std::filesystem;
using vantorell::platform::choose_folder;
using vantorell::platform::FolderChoice;

// Onto the GTK main loop, as the window's host posts; counted, so a chooser
// that reached the loop some other way is caught.
std::atomic<int> posted{0};
void post_to_gtk(std::function<void()> step) {
  ++posted;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(step)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkWidget* shown_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  g_list_free(windows);
  return found;
}

fs::path current_folder(GtkWidget* dialog) {
  fs::path folder;
  if (char* name = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))) {
    folder = name;
    g_free(name);
  }
  return folder;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "chooser-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(FolderChooser, AnswersWithTheFolderAcceptedOrNoneWhenCancelled) {
  TempDir dir;
  struct Case {
    const char* what;
    int response;
    std::optional<fs::path> folder;
  } cases[] = {
      {"accepted", GTK_RESPONSE_ACCEPT, dir.path},
      {"cancelled", GTK_RESPONSE_CANCEL, std::nullopt},
  };
  for (const auto& c : cases) {
    posted = 0;
    auto choice = std::async(std::launch::async, [] { return choose_folder(post_to_gtk); });
    // The loop wakes for the posted step; the chooser is up once it has run.
    GtkWidget* dialog = nullptr;
    while (!(dialog = shown_chooser())) g_main_context_iteration(nullptr, TRUE);
    if (c.folder) {
      // The chooser moves to a folder once it has read it.
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), c.folder->c_str());
      while (current_folder(dialog) != *c.folder) g_main_context_iteration(nullptr, TRUE);
    }
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    const FolderChoice answer = choice.get();
    EXPECT_EQ(answer.folder, c.folder) << c.what;
    EXPECT_FALSE(answer.unanswered) << c.what;
    EXPECT_EQ(posted, 1) << c.what;
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }
}

TEST(FolderChooser, AChooserThatNeverOpensLeavesTheCallerUnanswered) {
  // A loop that ends before it runs the posted step drops it.
  const FolderChoice answer = choose_folder([](std::function<void()> step) { (void)step; });
  EXPECT_TRUE(answer.unanswered);
  EXPECT_FALSE(answer.folder);
}

}  // namespace

int main(int argc, char** argv) {
  // No accessibility bus: its daemon would outlive the test.
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run this under Xvfb\n");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
