// Makes a sample host directory for trying the program: a STATUS.DAT
// whose first record points at a USER.LST of invented users with varied
// colours. Everything follows from the --seed number, so a test can make
// the same host twice and compare, and every opaque byte carries a pattern
// that names its record, so a record moved or a byte changed shows in a
// hex dump.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t StatusRecordSize = 6253;
constexpr std::size_t AlternateDirectoryOffset = 762;
constexpr std::size_t UserDirectoryOffset = 814;
constexpr std::size_t AlternateFlagOffset = 3636;
// The alternate text's length byte and characters end where the user
// directory text begins.
constexpr std::size_t AlternateDirectoryLimit = UserDirectoryOffset - AlternateDirectoryOffset - 1;
constexpr std::size_t UserDirectoryLimit = 255;

constexpr std::size_t UserRecordSize = 585;
constexpr std::size_t MonochromeOffset = 549;
constexpr std::size_t ColourSlots = 20;

constexpr const char* Usage =
    "Usage: make_sample_host [OPTIONS] DIR\n"
    "\n"
    "Makes a sample host in DIR: STATUS.DAT, and USER.LST in DATA/ (or in\n"
    "ALTDATA/ with --alternate). Prints the parameter to give vextint on the\n"
    "last line, and with --drive the drive setting on the line before it.\n"
    "\n"
    "  --records N   whole user records in USER.LST (default 24)\n"
    "  --seed N      seed of the colours (default 1)\n"
    "  --fragment N  N bytes (0-584) after the last whole record\n"
    "  --alternate   USER.LST only in the alternate directory; sets the flag\n"
    "  --flag N      the alternate-directory flag byte (default 0, 1 with\n"
    "                --alternate)\n"
    "  --drive X     DOS names on drive X: DIR is the drive's root, the host\n"
    "                is DIR/HOST and its texts read X:\\HOST\\DATA\\\n";

struct Options {
  fs::path directory;
  unsigned long records = 24;
  std::uint64_t seed = 1;
  unsigned long fragment = 0;
  bool alternate = false;
  std::optional<unsigned> flag;
  std::optional<char> drive;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "make_sample_host: %s\n", message.c_str());
  std::exit(2);
}

unsigned long ParseNumber(std::string_view option, const char* text, unsigned long limit) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || *text == '-' || value > limit)
    Fail(std::string(option) + " takes a number up to " + std::to_string(limit));
  return value;
}

char ParseDrive(const char* text) {
  const std::string_view letter = text;
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
    Fail("--drive takes one letter");
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
}

// Takes the option at argv[i] and its value, if it has one; false when
// argv[i] is not an option.
bool TakeOption(Options& options, int argc, char** argv, int& i) {
  const std::string_view option = argv[i];
  auto value = [&]() {
    if (i + 1 >= argc) Fail(std::string(option) + " needs a value");
    return argv[++i];
  };
  if (option == "--help") {
    std::fputs(Usage, stdout);
    std::exit(0);
  }
  if (option == "--records") options.records = ParseNumber(option, value(), 10'000'000);
  else if (option == "--seed") options.seed = ParseNumber(option, value(), 0xFFFFFFFFul);
  else if (option == "--fragment")
    options.fragment = ParseNumber(option, value(), UserRecordSize - 1);
  else if (option == "--alternate") options.alternate = true;
  else if (option == "--flag")
    options.flag = static_cast<unsigned>(ParseNumber(option, value(), 255));
  else if (option == "--drive") options.drive = ParseDrive(value());
  else if (option.starts_with("--"))
    Fail("unknown option " + std::string(option) + "\n\n" + Usage);
  else return false;
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i)
    if (!TakeOption(options, argc, argv, i)) positional.push_back(argv[i]);
  if (positional.size() != 1) Fail(std::string("one DIR is needed\n\n") + Usage);
  options.directory = fs::absolute(fs::path(positional[0])).lexically_normal();
  return options;
}

// splitmix64: a fixed, well-mixed sequence, the same on every machine and
// library, unlike the standard distributions.
std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

// Record k's colours depend on the --seed number and k alone, so a longer file
// keeps the colours of a shorter one.
std::uint8_t ColourByte(std::uint64_t seed, std::size_t record, std::size_t slot) {
  const std::uint64_t bits = Mix(Mix(seed) ^ (record * ColourSlots + slot));
  unsigned foreground = bits & 15;
  const unsigned background = (bits >> 4) & 7;
  // A digit in its own background colour cannot be seen: brighten it.
  if (foreground == background) foreground |= 8;
  const unsigned blink = ((bits >> 8) & 15) == 0 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | background << 4 | foreground);
}

std::string UserName(std::size_t record) {
  static constexpr std::array<std::string_view, 8> Given = {"Ada",  "Bram", "Cleo", "Dov",
                                                           "Edda", "Finn", "Greta", "Hal"};
  static constexpr std::array<std::string_view, 6> Family = {"Marsh", "Quill", "Rook",
                                                            "Tally", "Vane",  "Wren"};
  return std::string(Given[record % Given.size()]) + " " +
         std::string(Family[(record / Given.size()) % Family.size()]) + " " +
         std::to_string(record);
}

// The record's opaque bytes: its user's name as a length-prefixed text,
// then "#NNNNNNN" (the record number) over and over.
void FillOpaque(std::vector<std::uint8_t>& record, std::size_t number) {
  char mark[16];
  std::snprintf(mark, sizeof mark, "#%07zu", number % 10'000'000);
  for (std::size_t i = 0; i < record.size(); ++i)
    record[i] = static_cast<std::uint8_t>(mark[i % 8]);
  const std::string name = UserName(number);
  record[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), record.begin() + 1);
}

std::vector<std::uint8_t> UserRecord(std::uint64_t seed, std::size_t number) {
  std::vector<std::uint8_t> record(UserRecordSize);
  FillOpaque(record, number);
  for (std::size_t slot = 0; slot < ColourSlots; ++slot)
    record[MonochromeOffset + slot] = ColourByte(seed, number, slot);
  return record;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write " + path.string());
}

void WriteUserFile(const fs::path& path, const Options& options) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t number = 0; number < options.records; ++number) {
    const auto record = UserRecord(options.seed, number);
    out.write(reinterpret_cast<const char*>(record.data()), UserRecordSize);
  }
  // The fragment is the start of one more record, as a host that died
  // while appending a user would leave it.
  const auto partial = UserRecord(options.seed, options.records);
  out.write(reinterpret_cast<const char*>(partial.data()),
            static_cast<std::streamsize>(options.fragment));
  out.close();
  if (!out) Fail("cannot write " + path.string());
}

void PutText(std::vector<std::uint8_t>& record, std::size_t offset, const std::string& text) {
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + static_cast<long>(offset) + 1);
}

std::vector<std::uint8_t> StatusRecord(const std::string& userDirectory,
                                       const std::string& alternateDirectory, unsigned flag) {
  std::vector<std::uint8_t> record(StatusRecordSize);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 13);
  PutText(record, AlternateDirectoryOffset, alternateDirectory);
  PutText(record, UserDirectoryOffset, userDirectory);
  record[AlternateFlagOffset] = static_cast<std::uint8_t>(flag);
  return record;
}

// How the host names one of its directories in STATUS.DAT: a DOS name on
// the drive, or the host path; either way with its trailing separator.
std::string DirectoryText(const Options& options, const fs::path& hostRoot, std::string_view name) {
  if (options.drive) return std::string(1, *options.drive) + ":\\HOST\\" + std::string(name) + "\\";
  return (hostRoot / name).string() + "/";
}

// What the program needs to find the host: the drive setting, then the
// parameter, last so that a script can take the last line.
void PrintParameter(const Options& options, const fs::path& hostRoot) {
  if (options.drive) {
    std::printf("VEXTINT_DRIVE_%c=%s\n", *options.drive, options.directory.string().c_str());
    std::printf("%c:\\HOST\n", *options.drive);
  } else {
    std::printf("%s\n", hostRoot.string().c_str());
  }
}

void MakeHost(const Options& options) {
  const fs::path hostRoot = options.drive ? options.directory / "HOST" : options.directory;
  const fs::path data = hostRoot / "DATA";
  const fs::path alternate = hostRoot / "ALTDATA";
  std::error_code error;
  fs::create_directories(data, error);
  fs::create_directories(alternate, error);
  if (error) Fail("cannot make " + hostRoot.string() + ": " + error.message());
  for (const fs::path& folder : {data, alternate})
    for (const char* name : {"USER.LST", "USER.BAK", "NEWUSER.LST"})
      fs::remove(folder / name, error);

  const std::string userText = DirectoryText(options, hostRoot, "DATA");
  std::string alternateText = DirectoryText(options, hostRoot, "ALTDATA");
  const unsigned flag = options.flag.value_or(options.alternate ? 1 : 0);
  if (userText.size() > UserDirectoryLimit) Fail("the path of DIR is too long; try --drive");
  if (alternateText.size() > AlternateDirectoryLimit) {
    if (options.alternate || flag != 0)
      Fail("the path of DIR is too long for the alternate directory; try --drive");
    alternateText.clear();
  }
  WriteFile(hostRoot / "STATUS.DAT", StatusRecord(userText, alternateText, flag));
  WriteUserFile((options.alternate ? alternate : data) / "USER.LST", options);
  PrintParameter(options, hostRoot);
}

}  // namespace

int main(int argc, char** argv) {
  MakeHost(ParseOptions(argc, argv));
  return 0;
}
