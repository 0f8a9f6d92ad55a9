#include "control/error_exit.h"

#include "console/console.h"
#include "host/stops.h"
#include "screenkit/cursor.h"

namespace control {

void ReportFailure(console::PString message) {
  console::WriteLine("\a\a\a" + message);
  host::LogForOperator(message.View());
}

void ErrorExit() {
  console::PauseMs(2000);
  console::SetWindow(1, 1, 80, 25);
  console::ClearWindow();
  screenkit::ShowCursor();
  host::Stop(host::ExitReportedFailure);
}

}  // namespace control
