#include "hostconfig/error_exit.h"

#include <string>

#include "console/console.h"
#include "host/runtime/stops.h"
#include "screenkit/cursor.h"
#include "screenkit/screen_layout.h"

namespace hostconfig {

void ReportFailure(console::PString message) {
  console::WriteLine("\a\a\a" + message);
  host::runtime::LogForOperator(message.View());
}

void ReportFailure(console::PString message, std::string_view reason) {
  console::WriteLine("\a\a\a" + message);
  std::string line(message.View());
  line += " (";
  line += reason;
  line += ')';
  host::runtime::LogForOperator(line);
}

void ErrorExit() {
  console::PauseMs(screenkit::MessageHoldMs);
  screenkit::SetWindowTo(screenkit::WholeScreen);
  console::ClearWindow();
  screenkit::ShowCursor();
  host::runtime::Stop(host::runtime::ExitReportedFailure);
}

}  // namespace hostconfig
