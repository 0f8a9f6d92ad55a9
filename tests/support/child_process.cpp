#include "support/child_process.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {
namespace {

// What a child whose task is unknown, or whose parent went before letting
// it go on, ends with.
constexpr int NoSuchTask = 120;
constexpr int ParentGone = 121;

std::map<std::string, ChildTask>& Tasks() {
  static std::map<std::string, ChildTask> tasks;
  return tasks;
}

int RunTask(const std::string& name, const std::string& argument) {
  const auto found = Tasks().find(name);
  return found == Tasks().end() ? NoSuchTask : found->second(argument);
}

}  // namespace

ChildTaskNamed::ChildTaskNamed(const char* name, ChildTask task) { Tasks()[name] = task; }

namespace {

// What the test sees of a child that could not be started.
ChildEnd NotStarted(unsigned long error) {
  ChildEnd end;
  end.log = "no child started: system error " + std::to_string(error);
  return end;
}

}  // namespace

#ifdef _WIN32

namespace {

// A killed child's exit code: no task ends with it, and no run of the
// program, whose codes are below 256.
constexpr DWORD KilledExitCode = 0x4B494C4C;
constexpr const char* TaskSetting = "VEXTINT_TEST_CHILD_TASK";
constexpr const char* ArgumentSetting = "VEXTINT_TEST_CHILD_ARGUMENT";
// "PID.SERIAL" of the parent's events for a held child.
constexpr const char* GateSetting = "VEXTINT_TEST_CHILD_GATE";

std::string Setting(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return "";
  std::string value(size, '\0');
  value.resize(GetEnvironmentVariableA(name, value.data(), size));
  return value;
}

HANDLE GateEvent(const std::string& gate, const char* which, bool create) {
  const std::string name = std::string("Local\\vextint-test-") + which + "." + gate;
  return create ? CreateEventA(nullptr, TRUE, FALSE, name.c_str())
                : OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str());
}

// The child's standard error, read to its end; the lines as the text mode
// of the platform ends them come back ended with \n alone.
std::string ReadToEnd(HANDLE pipe) {
  std::string text;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  return plain;
}

struct Started {
  PROCESS_INFORMATION process{};
  HANDLE log = nullptr;  // the reading end of its standard error
};

// This program again, with the task, its argument and the gate in its
// environment, and its standard error on a pipe.
bool Start(const std::string& task, const std::string& argument, const std::string& gate, Started& started) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE writing = nullptr;
  if (!CreatePipe(&started.log, &writing, &inherited, 0)) return false;
  SetHandleInformation(started.log, HANDLE_FLAG_INHERIT, 0);
  SetEnvironmentVariableA(TaskSetting, task.c_str());
  SetEnvironmentVariableA(ArgumentSetting, argument.c_str());
  SetEnvironmentVariableA(GateSetting, gate.empty() ? nullptr : gate.c_str());
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = writing;
  const bool made = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                   &started.process) != 0;
  const DWORD error = GetLastError();
  for (const char* name : {TaskSetting, ArgumentSetting, GateSetting}) SetEnvironmentVariableA(name, nullptr);
  // Only the child writes it now, so the log ends when the child does.
  CloseHandle(writing);
  SetLastError(error);
  return made;
}

ChildEnd Collect(Started& started) {
  ChildEnd end;
  end.log = ReadToEnd(started.log);
  CloseHandle(started.log);
  WaitForSingleObject(started.process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(started.process.hProcess, &code);
  CloseHandle(started.process.hProcess);
  CloseHandle(started.process.hThread);
  started.process = PROCESS_INFORMATION{};
  end.killed = code == KilledExitCode;
  end.exitCode = end.killed ? -1 : static_cast<int>(code);
  return end;
}

}  // namespace

void KillThisProcess() {
  TerminateProcess(GetCurrentProcess(), KilledExitCode);
  for (;;) Sleep(INFINITE);
}

ChildEnd RunChild(const std::string& task, const std::string& argument) {
  Started started;
  if (!Start(task, argument, "", started)) return NotStarted(GetLastError());
  return Collect(started);
}

struct HeldChild::Parts {
  Started started;
  HANDLE ready = nullptr;
  HANDLE go = nullptr;
  bool running = false;
};

HeldChild::HeldChild(const std::string& task, const std::string& argument) : parts_(new Parts) {
  static int serial = 0;
  const std::string gate = std::to_string(GetCurrentProcessId()) + "." + std::to_string(serial++);
  parts_->ready = GateEvent(gate, "ready", true);
  parts_->go = GateEvent(gate, "go", true);
  parts_->running = Start(task, argument, gate, parts_->started);
}

HeldChild::~HeldChild() {
  if (parts_->running) {
    TerminateProcess(parts_->started.process.hProcess, KilledExitCode);
    Collect(parts_->started);
  }
  CloseHandle(parts_->ready);
  CloseHandle(parts_->go);
  delete parts_;
}

bool HeldChild::Held() {
  if (!parts_->running) return false;
  const HANDLE waits[] = {parts_->ready, parts_->started.process.hProcess};
  return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void HeldChild::GoOn() {
  if (parts_->running) SetEvent(parts_->go);
}

ChildEnd HeldChild::Finish() {
  if (!parts_->running) return ChildEnd{};
  SetEvent(parts_->go);
  parts_->running = false;
  return Collect(parts_->started);
}

void WaitForParent() {
  const std::string gate = Setting(GateSetting);
  const HANDLE ready = GateEvent(gate, "ready", false);
  const HANDLE go = GateEvent(gate, "go", false);
  const DWORD parentId = std::strtoul(gate.c_str(), nullptr, 10);
  const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
  if (ready == nullptr || go == nullptr || parent == nullptr) std::_Exit(ParentGone);
  SetEvent(ready);
  const HANDLE waits[] = {go, parent};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) std::_Exit(ParentGone);
}

void RunChildTaskIfAsked() {
  const std::string task = Setting(TaskSetting);
  if (task.empty()) return;
  std::_Exit(RunTask(task, Setting(ArgumentSetting)));
}

#else

namespace {

// In a held child, its ends of the pipes to the test: it tells through
// `ready` that it is at its moment and reads `go` to go on.
int childReady = -1;
int childGo = -1;

// Every pipe is closed on exec, so that no program a test starts keeps an
// end open and a reader waits for its end.
bool MakePipe(int (&ends)[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

struct Started {
  pid_t child = 0;
  int log = -1;
};

// A fork running the task, its standard error on a pipe. A held child
// keeps the writing end of `ready` and the reading end of `go`, the test
// the others: should the test end, the child reads the end of `go`.
bool Start(const std::string& task, const std::string& argument, Started& started, const int* ready = nullptr,
           const int* go = nullptr) {
  int errors[2];
  if (!MakePipe(errors)) return false;
  started.child = fork();
  if (started.child == 0) {
    dup2(errors[1], STDERR_FILENO);
    if (ready != nullptr) {
      close(ready[0]);
      close(go[1]);
      childReady = ready[1];
      childGo = go[0];
    }
    _exit(RunTask(task, argument));
  }
  close(errors[1]);
  started.log = errors[0];
  return started.child > 0;
}

ChildEnd Collect(Started& started) {
  ChildEnd end;
  end.log = ReadToEnd(started.log);
  close(started.log);
  int status = 0;
  waitpid(started.child, &status, 0);
  started.child = 0;
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

}  // namespace

void KillThisProcess() {
  raise(SIGKILL);
  // SIGKILL cannot be caught or blocked; this only satisfies the compiler.
  for (;;) pause();
}

ChildEnd RunChild(const std::string& task, const std::string& argument) {
  Started started;
  if (!Start(task, argument, started)) return NotStarted(errno);
  return Collect(started);
}

struct HeldChild::Parts {
  Started started;
  int ready = -1;  // the test's ends
  int go = -1;
  bool running = false;
  bool goneOn = false;  // told to go on already
};

HeldChild::HeldChild(const std::string& task, const std::string& argument) : parts_(new Parts) {
  int ready[2], go[2];
  if (!MakePipe(ready)) return;
  if (!MakePipe(go)) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  parts_->running = Start(task, argument, parts_->started, ready, go);
  // Only the child writes `ready` now, so a child that ends before its
  // moment ends the test's wait.
  close(ready[1]);
  close(go[0]);
  parts_->ready = ready[0];
  parts_->go = go[1];
}

HeldChild::~HeldChild() {
  if (parts_->running) {
    kill(parts_->started.child, SIGKILL);
    Collect(parts_->started);
  }
  for (const int fd : {parts_->ready, parts_->go})
    if (fd >= 0) close(fd);
  delete parts_;
}

bool HeldChild::Held() {
  char byte = 0;
  return parts_->running && read(parts_->ready, &byte, 1) == 1;
}

void HeldChild::GoOn() {
  const char byte = 'g';
  if (!parts_->running || parts_->goneOn) return;
  parts_->goneOn = write(parts_->go, &byte, 1) == 1;
}

ChildEnd HeldChild::Finish() {
  if (!parts_->running) return ChildEnd{};
  GoOn();
  if (!parts_->goneOn) return ChildEnd{};
  parts_->running = false;
  return Collect(parts_->started);
}

void WaitForParent() {
  char byte = 'r';
  if (write(childReady, &byte, 1) != 1 || read(childGo, &byte, 1) != 1) _exit(ParentGone);
}

void RunChildTaskIfAsked() {}

#endif

}  // namespace testsupport
