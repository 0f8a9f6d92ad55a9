#pragma once
// The signals the terminal device answers. They share only plain data
// with the handlers, which call nothing but async-signal-safe functions.
//
// - SIGINT (Ctrl-C) only notes the break; the console acts on it.
// - SIGWINCH notes a resize; the next presentation repaints everything.
// - SIGTERM, SIGHUP, SIGQUIT and the crash signals remove the entry the
//   file layer marked (removal_on_signal.h), restore the terminal (the
//   leave bytes, then the saved mode), write the operator's lines kept
//   back for it (operator_log.h) and end the process with the signal's
//   default action; headless, only the removal comes first. Once the job
//   is in place, SIGTERM, SIGHUP and SIGQUIT remove nothing and end it
//   with 0.
// - SIGTSTP restores the terminal before the process stops; after SIGCONT
//   the raw mode returns and a repaint is noted.

#include <termios.h>

#include <string_view>

namespace host::terminal::posix {

// host::terminal's CatchBreak catches the break and the leaving signals
// alone, which is all the headless device needs, and its ReleaseBreak is
// ReleaseSignals.
//
// Catches everything above, for the terminal whose saved and raw modes
// are given.
void CatchTerminalSignals(int terminal, const termios& savedMode, const termios& rawMode);
// Puts the handlers that were there before back.
void ReleaseSignals();

// The bytes written to the terminal before its saved mode is restored (see
// LeaveSequence); at most LeaveBytesCapacity bytes, longer is cut.
inline constexpr std::size_t LeaveBytesCapacity = 96;
void SetLeaveBytes(std::string_view bytes);
// Writes the leave bytes and restores the saved mode, once: the second
// call, from a handler or the normal stop, does nothing. Signal-safe.
void GiveTerminalBack() noexcept;

// True once for each resize, or each return from a stop, since the last call.
bool TakeRepaintNoted();

}  // namespace host::terminal::posix
