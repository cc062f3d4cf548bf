#pragma once
// The desktop's folder chooser. GTK may be used only on its main loop, so the
// chooser is opened through the window's own way onto that loop (its UI
// post), and the caller waits for the answer on a thread of its own.
#include <filesystem>
#include <functional>
#include <optional>

namespace vantorell::platform {

// Runs a function on the GTK main loop, after everything posted before it.
using PostUi = std::function<void(std::function<void()>)>;

struct FolderChoice {
  std::optional<std::filesystem::path> folder;  // nothing: no folder was chosen
  bool unanswered = false;  // the chooser went away without an answer (the loop ended first)
};

// Shows the chooser and waits for the trader's answer. Without a display
// (browser mode) there is nowhere to show one, and the answer is no folder;
// so is a chosen place that is no file-system path (a network place).
FolderChoice choose_folder(const PostUi& post_ui);

}  // namespace vantorell::platform
