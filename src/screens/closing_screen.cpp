#include "screens/closing_screen.h"

#include <array>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"
#include "screenkit/cursor.h"
#include "screenkit/text_layout.h"
#include "screenkit/windows.h"
#include "screens/closing_screen_internal.h"

namespace screens {
namespace {

using console::Black;
using console::DarkGrey;
using console::Green;
using console::LightGreen;
using console::PString;
using console::Red;
using console::White;
using screenkit::CentreText;
using screenkit::PadText;

constexpr std::uint8_t ShadeCharacter = 0xB2;
constexpr std::uint8_t Escape = 27;
constexpr std::uint32_t PassMs = 1000;
constexpr std::uint8_t ImplosionFrameMs = 30;

// The box (3,2)-(76,22): 74 columns, so 72 between its borders. Twenty
// rows of exactly 74 and a prompt of 73 fill its 21 rows without writing
// the bottom-right cell, which would scroll the box.
constexpr std::uint8_t BoxLeft = 3;
constexpr std::uint8_t BoxTop = 2;
constexpr std::uint8_t BoxRight = 76;
constexpr std::uint8_t BoxBottom = 22;
constexpr std::size_t InnerWidth = 72;

constexpr std::string_view MakerCredit = "A Quorix Software production";
constexpr std::string_view RightsNotice = "(c) 1993 - Freeware";
static_assert(MakerCredit.size() == 28 && RightsNotice.size() == 19);

constexpr std::array<std::string_view, 12> ContactLines = {
    "  Quorix Software, Dept. V, 555 Sample Lane, Suite 7, Fairhaven Mills",
    "  Net mail: support@quorix.example              QorNet: 7:555/100",
    "",
    "  Board                          Phone              Hours",
    "  The Quorix Lounge (home)       (555) 555-0142     24 hours",
    "  Midnight Harbor                (555) 555-0117     24 hours",
    "  The Copper Kettle              (555) 555-0163     8 pm - 6 am",
    "  Lighthouse Point               (555) 555-0188     24 hours",
    "  Prairie Wind Exchange          (555) 555-0129     10 pm - 7 am",
    "  The Rusty Modem                (555) 555-0155     24 hours",
    "",
    "  Leave a message to SYSOP on any of them; replies within the week.",
};
static_assert([] {
  for (std::string_view line : ContactLines)
    if (line.size() > InnerWidth) return false;
  return true;
}());

PString FramedRow(PString inside) { return "\xBA" + PadText(inside, InnerWidth, false) + "\xBA"; }

PString TitleRow(PString programName, PString programVersion, PString hostVersion) {
  return "\xBA " + PadText(programName + ".EXE(c)", 15, false) + "Version " +
         PadText(programVersion, 4, false) + console::RepeatCharacter(' ', 25) +
         PadText("For Vex v" + hostVersion, 18, true) + " \xBA";
}

PString CreditRow(PString releaseDate) {
  return "\xBA " + PString(MakerCredit) + " -" + CentreText(releaseDate, 18, true) + "- " +
         PString(RightsNotice) + " \xBA";
}

void WriteBox(PString programName, PString releaseDate, PString programVersion,
              PString hostVersion) {
  console::WriteText(screenkit::BorderRow(0xC9, 0xCD, 0xBB, InnerWidth));
  console::WriteText(TitleRow(programName, programVersion, hostVersion));
  console::WriteText(CreditRow(releaseDate));
  console::WriteText(FramedRow(""));
  console::WriteText(FramedRow(" Please address Correspondence to one of the following:"));
  console::WriteText(FramedRow(""));
  for (std::string_view line : ContactLines) console::WriteText(FramedRow(PString(line)));
  console::WriteText(FramedRow(""));
  console::WriteText(screenkit::BorderRow(0xC8, 0xCD, 0xBC, InnerWidth));
}

void WritePrompt(PString text) {
  console::SetForeground(LightGreen);
  console::WriteText(CentreText(text, InnerWidth, true));
}

void WaitOnePass() {
  screenkit::HideCursor();
  console::PauseMs(PassMs);
}

// The keyboard is checked only after each one-second wait, so a key that
// is already waiting is noticed after the first second. Returns true when
// the timeout ended the wait: a key pressed during that last second is
// left unread.
bool WaitForKeyOrTimeout(std::uint8_t timeoutSeconds) {
  std::uint8_t passes = 0;
  do {
    WaitOnePass();
    ++passes;
  } while (passes < timeoutSeconds && !console::KeyWaiting());
  return passes >= timeoutSeconds;
}

// No timeout here, and the key that ends the pause stays queued.
void PauseUntilKey() {
  console::SetWindow(BoxLeft, BoxBottom, BoxRight, BoxBottom);
  WritePrompt("Any key = exit");
  do {
    WaitOnePass();
  } while (!console::KeyWaiting());
}

}  // namespace

void FillScreen(std::uint8_t foreground, std::uint8_t background) {
  screenkit::OpenPanel(background, foreground, 1, 1, host::terminal::ScreenColumns, host::terminal::ScreenRows);
  const PString shadeRow = console::RepeatCharacter(ShadeCharacter, host::terminal::ScreenColumns);
  for (int row = 1; row < host::terminal::ScreenRows; ++row) console::WriteText(shadeRow);
  screenkit::OpenPanel(Black, Black, 1, host::terminal::ScreenRows, host::terminal::ScreenColumns,
                       host::terminal::ScreenRows);
}

std::uint8_t ClosingTimeout(std::uint8_t seconds) {
  console::SeedRandom();
  if (seconds != 0) return seconds;
  return static_cast<std::uint8_t>(console::RandomBelow(90) + 1);
}

void ShowClosingScreen(PString programName, PString releaseDate, PString programVersion,
                       PString hostVersion, std::uint8_t timeoutSeconds) {
  FillScreen(DarkGrey, Green);
  screenkit::ExplodeWindow(Red, Black, White, BoxLeft, BoxTop, BoxRight, BoxBottom, 1, 1, 0, 50);
  WriteBox(programName, releaseDate, programVersion, hostVersion);
  WritePrompt("Any key = exit, <ESC> = pause, or wait for timeout....");

  const std::uint8_t timeout = ClosingTimeout(timeoutSeconds);
  if (!WaitForKeyOrTimeout(timeout) && console::ReadKeyCode() == Escape) PauseUntilKey();

  // The whole screen, not just the box, shrinks away over black.
  screenkit::ImplodeWindow(Red, Black, White, Black, 1, 1, host::terminal::ScreenColumns, host::terminal::ScreenRows,
                           1, 1, 1, ImplosionFrameMs);
  screenkit::ShowCursor();
  screenkit::OpenPanel(Black, White, 1, 1, host::terminal::ScreenColumns, host::terminal::ScreenRows);
}

}  // namespace screens
