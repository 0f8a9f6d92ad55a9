// What a console write costs, and how many bytes the terminal is sent
// for the colour pass's display of one record against a full repaint.

#include <benchmark/benchmark.h>
#include <pty.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "host/terminal/posix/terminal_device.h"
#include "host/terminal/renderer.h"
#include "screenkit/text_layout.h"
#include "support/console_on.h"
#include "support/memory_console.h"
#include "usercolours/record_display.h"
#include "usercolours/user_record.h"

namespace {

using usercolours::ColourSet;

// The record display of the colour pass, the record's number and its
// twenty old colours as swatches on rows 8-13, as the pass draws it for
// every record (over the display of the record before, the number and the
// colours alone), then the end of the frame.
void ShowRecord(std::int32_t number, const ColourSet& monochrome, const ColourSet& ansi) {
  static usercolours::ShownRecordDisplay shown;
  usercolours::ShowRecordDisplay(shown, static_cast<std::uint32_t>(number), monochrome, ansi);
  console::EndFrame();
}

// The same display written one text and one swatch at a time, as the pass
// drew it before, for the comparison.
void ShowRecordTextByText(std::int32_t number, const ColourSet& monochrome, const ColourSet& ansi) {
  usercolours::CurrentAttribute = 15;
  usercolours::ApplyAttribute();
  console::SetWindow(1, 8, 80, 15);
  console::WriteLine("Changing Record: " + screenkit::NumberText(number));
  console::WriteLine();
  console::WriteLine("Old Colors: ");
  console::WriteLine();
  usercolours::ShowColourDisplay(monochrome, ansi);
  console::EndFrame();
}

ColourSet RandomColours(std::mt19937& random) {
  ColourSet colours;
  for (auto& colour : colours) colour = static_cast<std::uint8_t>(random());
  return colours;
}

void WriteOnTwin(benchmark::State& state) {
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  console::SetWindow(1, 8, 80, 15);
  for (auto _ : state) {
    console::WriteText("Changing Record: 1234");
    console::WriteText("\r");
  }
}
BENCHMARK(WriteOnTwin);

// Every write rendered at once: the cost the frame interval saves.
class RenderingTwin final : public host::terminal::ConsoleDevice {
 public:
  explicit RenderingTwin(host::terminal::ColourMode mode) : mode_(mode) {}
  void ScreenChanged(const host::terminal::ScreenImage& screen) override { Present(screen); }
  void Present(const host::terminal::ScreenImage& screen) override {
    out_.clear();
    host::terminal::RenderScreen(shown_, screen, mode_, out_);
    benchmark::DoNotOptimize(out_.data());
  }
  void Beep() override {}
  void PauseMs(std::uint32_t) override {}
  bool KeyWaiting() override { return false; }
  std::uint8_t ReadKeyCode() override { return 0; }
  bool BreakRequested() override { return false; }
  std::uint32_t TimeOfDayMs() override { return 0; }
  void Restore() noexcept override {}

 private:
  host::terminal::ColourMode mode_;
  host::terminal::ShownTerminal shown_;
  std::string out_;
};

void WriteRenderedEveryTime(benchmark::State& state) {
  RenderingTwin twin(static_cast<host::terminal::ColourMode>(state.range(0)));
  const testsupport::ConsoleOn started(twin);
  console::SetWindow(1, 8, 80, 15);
  int n = 0;
  for (auto _ : state) {
    // A different number each time, so that there is a change to send.
    console::WriteText("Changing Record: " + screenkit::NumberText(++n % 10000));
    console::WriteText("\r");
  }
}
BENCHMARK(WriteRenderedEveryTime)->Arg(0)->Arg(1)->ArgName("truecolour");

// The console on the real device, on a pseudo-terminal of 80x25 whose
// other side a thread reads away. The screen is presented at the end.
class ConsoleOnPty {
 public:
  explicit ConsoleOnPty(host::terminal::ColourMode mode) {
    int slave = -1;
    const winsize size{25, 80, 0, 0};
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    drain_ = std::thread([this] {
      char buffer[8192];
      while (!done_) {
        pollfd output{master_, POLLIN, 0};
        if (poll(&output, 1, 10) > 0 && read(master_, buffer, sizeof buffer) <= 0) break;
      }
    });
    device_ = host::terminal::posix::OpenTerminalConsoleOn(slave, mode);
    if (device_) started_.emplace(*device_);
  }
  ~ConsoleOnPty() {
    if (device_) console::PauseMs(0);
    started_.reset();
    device_.reset();
    done_ = true;
    if (drain_.joinable()) drain_.join();
    if (master_ >= 0) close(master_);
  }
  bool Ready() const { return device_ != nullptr; }

 private:
  int master_ = -1;
  std::atomic<bool> done_ = false;
  std::thread drain_;
  std::unique_ptr<host::terminal::ConsoleDevice> device_;
  std::optional<testsupport::ConsoleOn> started_;
};

void WriteOnTerminal(benchmark::State& state) {
  ConsoleOnPty terminal(static_cast<host::terminal::ColourMode>(state.range(0)));
  if (!terminal.Ready()) return state.SkipWithError("no pseudo-terminal");
  console::SetWindow(1, 8, 80, 15);
  int n = 0;
  for (auto _ : state) {
    console::WriteText("Changing Record: " + screenkit::NumberText(++n % 10000));
    console::WriteText("\r");
  }
}
BENCHMARK(WriteOnTerminal)->Arg(0)->Arg(1)->ArgName("truecolour");

using ShowRecordWay = void (*)(std::int32_t, const ColourSet&, const ColourSet&);

// What the colour pass draws for each record, on the real device: the
// number, the headings and twenty swatches whose colours change with the
// record, as those of a real user file do; the frames at the device's
// pace. `showScreen`: a frame sent to the terminal after every record, as
// one before every block would be on a disk that answers at once.
void DrawRecords(benchmark::State& state, ShowRecordWay show, bool showScreen) {
  ConsoleOnPty terminal(static_cast<host::terminal::ColourMode>(state.range(0)));
  if (!terminal.Ready()) return state.SkipWithError("no pseudo-terminal");
  std::mt19937 random(7);
  std::vector<ColourSet> colours;
  for (int i = 0; i < 64; ++i) colours.push_back(RandomColours(random));
  // The numbers of a pass of a million records.
  std::int32_t number = 0;
  for (auto _ : state) {
    number = (number + 1) % 1000000;
    show(number, colours[number % 64], colours[(number + 1) % 64]);
    if (showScreen) console::ShowScreen();
  }
}

void RecordOnTerminal(benchmark::State& state) { DrawRecords(state, ShowRecord, false); }
BENCHMARK(RecordOnTerminal)->Arg(0)->Arg(1)->ArgName("truecolour");

void RecordTextByTextOnTerminal(benchmark::State& state) { DrawRecords(state, ShowRecordTextByText, false); }
BENCHMARK(RecordTextByTextOnTerminal)->Arg(0)->Arg(1)->ArgName("truecolour");

void RecordAndItsFrameOnTerminal(benchmark::State& state) { DrawRecords(state, ShowRecord, true); }
BENCHMARK(RecordAndItsFrameOnTerminal)->Arg(0)->Arg(1)->ArgName("truecolour");

// The same display again and again: every write finds its text already
// shown, and costs a comparison.
void SameRecordOnTerminal(benchmark::State& state) {
  ConsoleOnPty terminal(static_cast<host::terminal::ColourMode>(state.range(0)));
  if (!terminal.Ready()) return state.SkipWithError("no pseudo-terminal");
  std::mt19937 random(7);
  const ColourSet monochrome = RandomColours(random);
  const ColourSet ansi = RandomColours(random);
  for (auto _ : state) ShowRecord(1000, monochrome, ansi);
}
BENCHMARK(SameRecordOnTerminal)->Arg(0)->Arg(1)->ArgName("truecolour");

// Bytes for the next record's display after the one before, against a
// full repaint of the same screen. Arg 1: the records' colours differ.
void RecordDisplayBytes(benchmark::State& state) {
  const auto mode = static_cast<host::terminal::ColourMode>(state.range(0));
  const bool coloursDiffer = state.range(1) != 0;
  testsupport::MemoryConsole twin;
  const testsupport::ConsoleOn started(twin);
  std::mt19937 random(7);
  ColourSet monochrome = RandomColours(random);
  ColourSet ansi = RandomColours(random);
  host::terminal::ShownTerminal shown;
  std::string out;
  std::int32_t number = 1000;
  ShowRecord(number, monochrome, ansi);
  host::terminal::RenderScreen(shown, console::Screen(), mode, out);
  std::size_t changeBytes = 0;
  std::size_t repaintBytes = 0;
  for (auto _ : state) {
    if (coloursDiffer) {
      monochrome = RandomColours(random);
      ansi = RandomColours(random);
    }
    ShowRecord(++number, monochrome, ansi);
    out.clear();
    host::terminal::RenderScreen(shown, console::Screen(), mode, out);
    changeBytes = out.size();
    host::terminal::ShownTerminal fresh;
    std::string repaint;
    host::terminal::RenderScreen(fresh, console::Screen(), mode, repaint);
    repaintBytes = repaint.size();
  }
  state.counters["change_bytes"] = static_cast<double>(changeBytes);
  state.counters["repaint_bytes"] = static_cast<double>(repaintBytes);
}
BENCHMARK(RecordDisplayBytes)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"truecolour", "colours_differ"})
    ->Iterations(200);

}  // namespace
