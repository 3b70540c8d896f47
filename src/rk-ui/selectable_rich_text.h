#pragma once
// Styled text the pointer can select and Ctrl+C copies: one item laid out as rich_text.h lays it
// out (the layout kept by the context's RichLayoutCache while the text stays), painted as it is
// when nothing is selected. A press on it starts a selection and a drag
// extends it, a double click selects a word, Ctrl+C copies the selected characters as plain text
// (through the toolkit's clipboard), and a press anywhere else ends it. The selection shows in the
// style's selection colour under the glyphs, row by row.
//
//   selectable_rich_text("##line", text);
//   if (rich_text_selected()) ...   // after the pass: Ctrl+C belongs to the GUI
//
// As the toolkit's text fields do, the item holds the toolkit's active id while it has a
// selection, and keeps its ends in the window's state storage under that id: one selection at a
// time, nothing kept of our own. Called inside a GUI pass on its thread.

#include "rk-ui/rich_text.h"

namespace rk::ui {

// The item with the GUI id `id` (within the current id stack), as large as its rows.
void selectable_rich_text(const char* id, const RichText& text);

// Whether the toolkit's active item is a selectable rich text with characters selected.
bool rich_text_selected();

}  // namespace rk::ui
