// The folder chooser in a process with no display, as in browser mode: the
// answer is no folder, and it is decided on the UI loop it is posted to,
// since even asking for the display is a toolkit call.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/folder_chooser.h"

namespace {

using vantorell::platform::choose_folder;
using vantorell::platform::FolderChoice;

TEST(FolderChooserWithoutDisplay, AnswersNoFolderFromTheLoopItIsPostedTo) {
  int posted = 0;
  std::thread loop;
  const FolderChoice answer = choose_folder([&](std::function<void()> step) {
    ++posted;
    loop = std::thread(std::move(step));
  });
  loop.join();
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(answer.folder);
  EXPECT_FALSE(answer.unanswered);
}

TEST(FolderChooserWithoutDisplay, DecidesNothingBeforeTheLoopRunsTheStep) {
  // A loop that ends before the posted step runs: nothing was answered, not
  // even "no folder", since the display was never asked for.
  const FolderChoice answer = choose_folder([](std::function<void()> step) { (void)step; });
  EXPECT_TRUE(answer.unanswered);
}

}  // namespace
