/*
 * Shows a pointer shape by mapping it to an SDL system cursor, which is created once and then
 * reused from a table indexed by SDL's cursor id, so Grab and Grabbing share one entry.
 */
#include <SDL2/SDL.h>

#include <array>

#include "cursor_shape.h"

namespace rk::platform {

namespace {

SDL_SystemCursor system_cursor_of(CursorShape shape) {
  switch (shape) {
    case CursorShape::Arrow:
      return SDL_SYSTEM_CURSOR_ARROW;
    case CursorShape::Grab:
    case CursorShape::Grabbing:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::PointingHand:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::ResizeEastWest:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::ResizeNorthSouth:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::Text:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::NotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
  }
  // Reached only by a value outside the enumerators.
  return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace

void set_cursor_shape(CursorShape shape) {
  // One cursor object per system shape, made on first use and kept for the process.
  static std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors{};
  const SDL_SystemCursor id = system_cursor_of(shape);
  // A reference, so the new cursor is stored in the table. After a failed creation the entry stays
  // null: the pointer keeps its present shape and the next call tries again.
  SDL_Cursor*& cursor = cursors[id];
  if (!cursor) cursor = SDL_CreateSystemCursor(id);
  if (cursor) SDL_SetCursor(cursor);
}

}  // namespace rk::platform
