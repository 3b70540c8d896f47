// The open choosers as the executor runs them, against a scripted chooser: what it is asked,
// and what the user's choice, a cancel or a missing chooser open.

#include "rk-app/shell/open_choosers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/shell_test_support.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::ShellRig;

// Answers every request with the next scripted result and keeps the requests.
class ScriptedChooser final : public platform::FileChooser {
 public:
  // Give one answer for each expected call, in call order: choose takes from the front without
  // checking that any are left.
  explicit ScriptedChooser(std::vector<platform::ChooserResult> answers)
      : answers_(std::move(answers)) {}
  platform::ChooserResult choose(const platform::ChooserRequest& request) override {
    // The request is copied, so a test can inspect it after the caller's own has gone.
    asked.push_back(request);
    auto answer = std::move(answers_.front());
    answers_.erase(answers_.begin());
    return answer;
  }
  std::vector<platform::ChooserRequest> asked;

 private:
  std::vector<platform::ChooserResult> answers_;
};

// Hands the chooser to the app and returns a reference for inspection. Moving the unique_ptr
// leaves the object where it is, so the reference holds until app.file_chooser is replaced or
// destroyed.
ScriptedChooser& install(App& app, std::vector<platform::ChooserResult> answers) {
  auto chooser = std::make_unique<ScriptedChooser>(std::move(answers));
  ScriptedChooser& kept = *chooser;
  app.file_chooser = std::move(chooser);
  return kept;
}

// Finds a queued request of type T, or null when there is none; with several, the last one wins.
// The pointer leads into shell_requests, so it must not be used after that queue is cleared or
// changed.
template <typename T>
const T* only_request(const App& app) {
  const T* found = nullptr;
  for (const ShellRequest& request : app.core.shell_requests) {
    if (const auto* r = std::get_if<T>(&request)) found = r;
  }
  return found;
}

TEST(OpenChoosers, AChosenFileOpensItsFolderWithTheFileFirst) {
  ShellRig rig;
  auto& chooser = install(rig.app, {std::vector<fs::path>{"/photos/b.jpg"}});
  // The dialog is queued, not called directly, so this test also covers the executor's route from
  // the request to the chooser. The space in the path checks that it arrives unchanged.
  rig.app.core.shell_requests = {shell::OpenFileDialog{"/start here"}};
  execute_queued_requests(rig.app);
  ASSERT_EQ(chooser.asked.size(), 1u);
  const platform::ChooserRequest& asked = chooser.asked[0];
  EXPECT_FALSE(asked.folder);
  EXPECT_EQ(asked.start_folder, fs::path("/start here"));
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].name, "Images, videos & archives");
  // 62 extensions, each in lower and upper case.
  EXPECT_EQ(asked.filters[0].patterns.size(), 124u);
  EXPECT_NE(std::ranges::find(asked.filters[0].patterns, "*.avifs"),
            asked.filters[0].patterns.end());
  EXPECT_EQ(asked.filters[0].patterns[0], "*.jpg");
  EXPECT_EQ(asked.filters[0].patterns[1], "*.JPG");
  EXPECT_EQ(asked.filters[0].patterns.back(), "*.CBZ");
  EXPECT_EQ(asked.filters[1].name, "All files");
  EXPECT_EQ(asked.filters[1].patterns, std::vector<std::string>{"*"});
  // The executor ran the listing the open asked for.
  EXPECT_TRUE(rig.app.core.scan_in_progress());
  // The scan request is no longer in the queue by now, so the test looks at the listing job it
  // started.
  EXPECT_TRUE(rig.app.core.listing_job.busy().started);
}

TEST(OpenChoosers, AChosenFolderIsListedAndACancelOpensNothing) {
  ShellRig rig;
  // Two answers for two calls: a picked folder, then an empty list, which stands for a cancel.
  auto& chooser =
      install(rig.app, {std::vector<fs::path>{"/photos/2019"}, std::vector<fs::path>{}});
  run_open_folder_chooser(rig.app, "/photos");
  ASSERT_EQ(chooser.asked.size(), 1u);
  EXPECT_TRUE(chooser.asked[0].folder);
  EXPECT_TRUE(chooser.asked[0].filters.empty());
  // Calling the chooser function without the executor leaves the StartScan request in the queue,
  // where it can be examined.
  const auto* scan = only_request<shell::StartScan>(rig.app);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->plan.paths, std::vector<fs::path>{"/photos/2019"});
  EXPECT_FALSE(scan->plan.focus);

  // Empties the queue so that the check after the cancel sees only what the second call adds; scan
  // dangles from here on.
  rig.app.core.shell_requests.clear();
  // A held key is planted because its removal is the visible trace that open_paths ran with
  // nothing to open.
  rig.app.core.held_keys[KeyCode::Space] = Action::Next;
  run_open_folder_chooser(rig.app, "/photos");
  EXPECT_TRUE(rig.app.core.shell_requests.empty());
  EXPECT_TRUE(rig.app.core.held_keys.empty()) << "the open's bookkeeping still runs";
  EXPECT_FALSE(rig.app.pending_dialog);
}

TEST(OpenChoosers, WithoutAChooserTheUserIsToldWhatToInstall) {
  ShellRig rig;
  // The scripted answer is an error, not a null chooser: app.file_chooser is set, so the failure
  // branch with its dialog and console line is the one that runs.
  install(rig.app, {std::unexpected(platform::IoError(platform::IoErrorKind::NotFound,
                                                      "No file chooser is available."))});
  run_open_file_chooser(rig.app, "/photos");
  ASSERT_TRUE(rig.app.pending_dialog);
  const auto* message = std::get_if<dialog_request::Dialog>(&*rig.app.pending_dialog);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, DialogKind::Message);
  EXPECT_EQ(message->text, "No file chooser is available.");
  EXPECT_EQ(rig.diagnostics(), "open dialog failed: No file chooser is available.\n");
  // A failed chooser must not start a listing.
  EXPECT_FALSE(only_request<shell::StartScan>(rig.app));
}

}  // namespace
}  // namespace rk::app
