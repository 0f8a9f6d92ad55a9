#include "screens/banner.h"

#include <string_view>

#include "console/console.h"
#include "screenkit/paint_window.h"
#include "screenkit/text_layout.h"

namespace screens {
namespace {

using console::PString;
using screenkit::CentreText;
using screenkit::PadText;

// Row 5's fixed pieces; the row's layout counts on these exact lengths:
// 31 characters ending in three blanks, and 22 beginning with three.
constexpr std::string_view MakerCredit = "A Quorix Software production   ";
constexpr std::string_view RightsNotice = "   (c) 1993 - Freeware";
static_assert(MakerCredit.size() == 31 && RightsNotice.size() == 22);

constexpr std::uint8_t Black = 0;
constexpr std::uint8_t Blue = 1;
constexpr std::uint8_t White = 15;
// The inside of the box, between its two border columns.
constexpr std::size_t InnerWidth = 78;
constexpr int HoldMs = 1000;

PString BorderRow(std::uint8_t left, std::uint8_t fill, std::uint8_t right) {
  PString row;
  row.Append(left);
  row.Append(console::RepeatCharacter(fill, InnerWidth).View());
  row.Append(right);
  return row;
}

// The centred rows: CentreText's extra character makes 77 into the 78
// columns between the borders.
PString CentredRow(PString content) {
  return "\xBA" + CentreText(content, InnerWidth - 1, true) + "\xBA";
}

PString NameRow(PString programName, PString programVersion) {
  const PString name = PadText(screenkit::UpperCaseText(programName) + ".EXE(c)", 15, true);
  return "\xBA      " + name + " Version " + PadText(programVersion, 28, false) +
         console::RepeatCharacter(' ', 20) + "\xBA";
}

PString CreditRow(PString releaseDate) {
  return CentredRow(PString(MakerCredit) + PadText(releaseDate, 9, false) +
                    PString(RightsNotice));
}

}  // namespace

void ShowBanner(PString description, PString programName, PString hostVersion,
                PString releaseDate, PString programVersion) {
  screenkit::PaintWindow(Black, White, 1, 1, host::terminal::ScreenColumns, host::terminal::ScreenRows, 1);
  screenkit::PaintWindow(Blue, White, 1, 1, host::terminal::ScreenColumns, 7, 1);
  // Each row is exactly as wide as the window and has no line end: the
  // wrap starts the next one, where a line end would leave an empty row.
  console::WriteText(BorderRow(0xC9, 0xCD, 0xBB));
  console::WriteText(NameRow(programName, programVersion));
  console::WriteText(BorderRow(0xC7, 0xC4, 0xB6));
  console::WriteText(CentredRow(description + " for V.E.X. v" + hostVersion));
  console::WriteText(CreditRow(releaseDate));
  console::WriteText(BorderRow(0xC8, 0xCD, 0xBC));

  console::SetWindow(1, 7, host::terminal::ScreenColumns, 7);
  console::SetBackground(Black);
  console::ClearWindow();
  console::SetWindow(1, host::terminal::ScreenRows, host::terminal::ScreenColumns, host::terminal::ScreenRows);
  console::SetForeground(White);
  console::ClearWindow();
  // A plain wait: the banner stands its full second whatever is typed.
  console::PauseMs(HoldMs);
}

}  // namespace screens
