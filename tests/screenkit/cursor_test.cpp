#include "screenkit/cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "host/memory_console.h"

namespace {

using Shape = host::CursorShape;

std::vector<Shape> ShapesOf(const host::MemoryConsole& twin) {
  std::vector<Shape> shapes;
  for (const auto& change : twin.CursorLog()) shapes.push_back(change.shape);
  return shapes;
}

TEST(Cursor, HideAndShowSetTheirScanLinesOnTheDeviceAtOnce) {
  host::MemoryConsole twin;
  console::InitConsole(twin);
  screenkit::HideCursor();
  // The shape must reach the device without waiting for the next pause,
  // or a stop right after it would leave the wrong cursor behind.
  ASSERT_EQ(twin.Presentations(), 0);
  EXPECT_EQ(ShapesOf(twin), (std::vector<Shape>{{6, 7}, {14, 0}}));
  screenkit::ShowCursor();
  EXPECT_EQ(ShapesOf(twin), (std::vector<Shape>{{6, 7}, {14, 0}, {6, 7}}));
  EXPECT_EQ(console::Screen().cursorShape, (Shape{6, 7}));
}

TEST(Cursor, SetCursorShapePassesStartAndEndInThatOrder) {
  host::MemoryConsole twin;
  console::InitConsole(twin);
  screenkit::SetCursorShape(0, 13);
  EXPECT_EQ(console::Screen().cursorShape, (Shape{0, 13}));
  // Clearing and writing keep the shape.
  console::ClearWindow();
  console::WriteText("x");
  EXPECT_EQ(ShapesOf(twin), (std::vector<Shape>{{6, 7}, {0, 13}}));
}

}  // namespace
