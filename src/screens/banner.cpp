#include "screens/banner.h"

#include <string_view>

#include "console/colours.h"
#include "console/console.h"
#include "screenkit/paint_window.h"
#include "screenkit/screen_layout.h"
#include "screenkit/text_layout.h"

namespace screens {
namespace {

using console::Black;
using console::Blue;
using console::PString;
using console::White;
using screenkit::BorderRow;
using screenkit::CentreText;
using screenkit::PadText;

// Row 5's fixed pieces; the row's layout counts on these exact lengths:
// 31 characters ending in three blanks, and 22 beginning with three.
constexpr std::string_view MakerCredit = "A Quorix Software production   ";
constexpr std::string_view RightsNotice = "   (c) 1993 - Freeware";
static_assert(MakerCredit.size() == 31 && RightsNotice.size() == 22);

// The inside of the box, between its two border columns.
constexpr std::size_t InnerWidth = 78;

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
  using screenkit::BannerRows;
  using screenkit::WholeScreen;
  const std::uint8_t columns = host::terminal::ScreenColumns;
  screenkit::PaintWindow(Black, White, 1, WholeScreen.top, columns, WholeScreen.bottom, 1);
  screenkit::PaintWindow(Blue, White, 1, BannerRows.top, columns, BannerRows.bottom, 1);
  // Each row is exactly as wide as the window and is written without a
  // line end: the cursor wraps to the next row by itself, and a line end
  // would leave an empty row.
  console::WriteText(BorderRow(0xC9, 0xCD, 0xBB, InnerWidth));
  console::WriteText(NameRow(programName, programVersion));
  console::WriteText(BorderRow(0xC7, 0xC4, 0xB6, InnerWidth));
  console::WriteText(CentredRow(description + " for V.E.X. v" + hostVersion));
  console::WriteText(CreditRow(releaseDate));
  console::WriteText(BorderRow(0xC8, 0xCD, 0xBC, InnerWidth));

  screenkit::SetWindowTo({BannerRows.bottom, BannerRows.bottom});
  console::SetBackground(Black);
  console::ClearWindow();
  screenkit::SetWindowTo({screenkit::BottomRow, screenkit::BottomRow});
  console::SetForeground(White);
  console::ClearWindow();
  // A plain pause, not a wait for a key: the banner stays up for its full
  // second whatever is typed.
  console::PauseMs(screenkit::BannerHoldMs);
}

}  // namespace screens
