#include "control/error_exit.h"

#include "console/console.h"
#include "host/runtime/stops.h"
#include "screenkit/cursor.h"
#include "screenkit/screen_layout.h"

namespace control {

void ReportFailure(console::PString message) {
  console::WriteLine("\a\a\a" + message);
  host::runtime::LogForOperator(message.View());
}

void ErrorExit() {
  console::PauseMs(screenkit::MessageHoldMs);
  screenkit::SetWindowTo(screenkit::WholeScreen);
  console::ClearWindow();
  screenkit::ShowCursor();
  host::runtime::Stop(host::runtime::ExitReportedFailure);
}

}  // namespace control
