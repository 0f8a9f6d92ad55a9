#include "screenkit/windows.h"

#include "console/console.h"
#include "screenkit/shadow_window.h"

namespace screenkit {
namespace {

// The rectangle of the frame being drawn. The edges are signed and may
// step past each other or off the screen; only their low 8 bits reach
// the console, which refuses what is not a real window.
struct Edges {
  std::int16_t left;
  std::int16_t top;
  std::int16_t right;
  std::int16_t bottom;
};

// Once an edge has reached its goal it stays done for the rest of the
// call, whatever the edge does afterwards.
struct DoneFlags {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;
  bool All() const { return left && top && right && bottom; }
};

struct Colours {
  std::uint8_t windowBackground;
  std::uint8_t shadowBackground;
  std::uint8_t foreground;
};

std::uint8_t Low8(int value) { return static_cast<std::uint8_t>(value); }

std::int16_t Step(std::int16_t edge, int by) { return static_cast<std::int16_t>(edge + by); }

void DrawFrame(const Colours& colours, const Edges& edges, std::uint8_t shadow,
               std::uint8_t rightSide) {
  DrawShadowWindow(colours.windowBackground, colours.shadowBackground, colours.foreground,
                   Low8(edges.left), Low8(edges.top), Low8(edges.right), Low8(edges.bottom),
                   shadow, rightSide);
}

void NoteGrowthGoals(DoneFlags& done, const Edges& edges, const Edges& goal) {
  done.left = done.left || goal.left >= edges.left;
  done.top = done.top || goal.top >= edges.top;
  done.right = done.right || goal.right <= edges.right;
  done.bottom = done.bottom || goal.bottom <= edges.bottom;
}

void GrowEdges(Edges& edges, const DoneFlags& done, const Edges& goal) {
  if (!done.left) edges.left = Step(edges.left, -2);
  if (!done.top) edges.top = Step(edges.top, -1);
  if (!done.right) edges.right = Step(edges.right, 2);
  if (!done.bottom) edges.bottom = Step(edges.bottom, 1);
  // Columns move two at a time, so an edge can land one column past its
  // goal; bringing it back keeps every frame inside the final window.
  if (edges.left < goal.left) edges.left = Step(edges.left, 1);
  if (edges.right > goal.right) edges.right = Step(edges.right, -1);
}

void NoteShrinkGoals(DoneFlags& done, const Edges& edges, int centreColumn, int centreRow) {
  done.left = done.left || edges.left >= centreColumn;
  done.top = done.top || edges.top >= centreRow;
  done.right = done.right || edges.right <= centreColumn;
  done.bottom = done.bottom || edges.bottom <= centreRow;
}

// No overshoot correction here: the columns may cross, and the final
// frame then is a window the console refuses.
void ShrinkEdges(Edges& edges, const DoneFlags& done) {
  if (!done.left) edges.left = Step(edges.left, 2);
  if (!done.top) edges.top = Step(edges.top, 1);
  if (!done.right) edges.right = Step(edges.right, -2);
  if (!done.bottom) edges.bottom = Step(edges.bottom, -1);
}

void CloseImplosion(std::uint8_t backdrop, const Edges& edges, std::uint8_t clearScreen) {
  if (clearScreen != 0) {
    DrawShadowWindow(backdrop, backdrop, backdrop, 1, 1, host::terminal::ScreenColumns, host::terminal::ScreenRows,
                     0, 1);
    return;
  }
  // Clears the panel where a right-hand shadow of the final rectangle would
  // stand, whichever side the frames had their shadows on.
  const std::int32_t left = SmallerOf(edges.left, edges.right) + 2;
  const std::int32_t right = LargerOf(edges.left, edges.right) + 2;
  OpenPanel(backdrop, backdrop, Low8(left), Low8(edges.top + 1), Low8(right),
            Low8(edges.bottom + 1));
}

}  // namespace

void OpenPanel(std::uint8_t background, std::uint8_t foreground, std::uint8_t x1,
               std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  console::SetWindow(x1, y1, x2, y2);
  console::SetBackground(background);
  console::SetForeground(foreground);
  console::ClearWindow();
}

void DrawShadowWindow(std::uint8_t windowBackground, std::uint8_t shadowBackground,
                      std::uint8_t foreground, std::uint8_t x1, std::uint8_t y1,
                      std::uint8_t x2, std::uint8_t y2, std::uint8_t shadow,
                      std::uint8_t rightSide) {
  console::SetForeground(foreground);
  if (shadow != 0) {
    const int shift = rightSide != 0 ? 2 : -2;
    console::SetBackground(shadowBackground);
    console::SetWindow(Low8(x1 + shift), Low8(y1 + 1), Low8(x2 + shift), Low8(y2 + 1));
    console::ClearWindow();
  }
  console::SetBackground(windowBackground);
  console::SetWindow(x1, y1, x2, y2);
  console::ClearWindow();
}

std::int32_t SmallerOf(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

std::int32_t LargerOf(std::int32_t a, std::int32_t b) { return a < b ? b : a; }

void ExplodeWindow(std::uint8_t windowBackground, std::uint8_t shadowBackground,
                   std::uint8_t foreground, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                   std::uint8_t y2, std::uint8_t shadow, std::uint8_t rightSide,
                   std::uint8_t animate, std::uint8_t delay) {
  if (animate == 0) {
    DrawShadowWindow(windowBackground, shadowBackground, foreground, x1, y1, x2, y2, shadow,
                     rightSide);
    return;
  }
  const Colours colours{windowBackground, shadowBackground, foreground};
  const Edges goal{x1, y1, x2, y2};
  const auto centreColumn = static_cast<std::int16_t>((x1 + x2) / 2);
  const auto centreRow = static_cast<std::int16_t>((y1 + y2) / 2);
  Edges edges{centreColumn, centreRow, centreColumn, centreRow};
  DoneFlags done;
  for (;;) {
    NoteGrowthGoals(done, edges, goal);
    const bool last = done.All();
    // Every frame contains the one before, so its clear paints over it;
    // only the full window gets the shadow.
    DrawFrame(colours, edges, last ? shadow : 0, rightSide);
    GrowEdges(edges, done, goal);
    console::PauseMs(delay);
    if (last) return;
  }
}

void ImplodeWindow(std::uint8_t windowBackground, std::uint8_t shadowBackground,
                   std::uint8_t foreground, std::uint8_t backdrop, std::uint8_t x1,
                   std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t finalShadow,
                   std::uint8_t rightSide, std::uint8_t clearScreen, std::uint8_t delay) {
  const Colours colours{windowBackground, shadowBackground, foreground};
  const Colours erasing{backdrop, backdrop, backdrop};
  const Edges start{x1, y1, x2, y2};
  const int centreColumn = (x1 + x2) / 2;
  const int centreRow = (y1 + y2) / 2;
  Edges edges = start;
  DoneFlags done;
  for (;;) {
    NoteShrinkGoals(done, edges, centreColumn, centreRow);
    const bool last = done.All();
    if (last) {
      DrawFrame(erasing, edges, finalShadow, rightSide);
    } else {
      // Erase the whole starting window, then draw the smaller frame over it.
      DrawFrame(erasing, start, 1, rightSide);
      DrawFrame(colours, edges, 1, rightSide);
    }
    ShrinkEdges(edges, done);
    console::PauseMs(delay);
    if (last) break;
  }
  CloseImplosion(backdrop, edges, clearScreen);
}

}  // namespace screenkit
