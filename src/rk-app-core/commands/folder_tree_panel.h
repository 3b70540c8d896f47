#pragma once
// The Folders panel's rows as the core holds them: what the folder tree built for the current
// position, each row with what a click on it opens. The overlay draws the rows; a click comes
// back as the row's index.
//
// Plain values, main thread.

#include "rk-source/clock.h"
#include "rk-source/folder_tree/folder_tree_rows.h"

namespace rk::app {

struct FolderTreePanel {
  rk::source::FolderTreeRows rows;  // rows and targets, index for index
  rk::source::Instant built_at;     // the event time the rows were published at
};

}  // namespace rk::app
