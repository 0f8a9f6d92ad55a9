// Fuzzes the colour pass over what the host's files may hold: STATUS.DAT
// of any size with directory texts of any bytes, and USER.LST of any
// size, placed wherever those texts lead. The pass may report a failure;
// it must not crash, must name no file but the user files of the two
// directory texts, must change at most one directory, and that one only
// into the rewritten USER.LST with the old file as USER.BAK (not at all
// where that would change no byte of USER.LST).
//
// Input: [control] [status size: 2 bytes] [flag] [segment length: 2 bytes]
// [segment: laid into STATUS.DAT from offset 762, over both directory
// texts] [USER.LST bytes]. Control bit 0 puts USER.LST in the user file
// directory, bit 1 in the alternate one, bit 2 an earlier USER.BAK beside
// each, bit 3 makes STATUS.DAT short.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "hostconfig/status_file.h"
#include "host/files/dos_names.h"
#include "host/files/file_service.h"
#include "support/console_on.h"
#include "support/faulty_files.h"
#include "support/forwarding_files.h"
#include "support/confinement_answers.h"
#include "support/memory_console.h"
#include "support/stops.h"
#include "support/user_files.h"
#include "usercolours/colour_pass.h"

namespace {

// The pass runs in this process, which must not confine itself.
const testsupport::TestProcessUnconfined unconfined;

namespace fs = std::filesystem;

constexpr std::string_view UserFileNames[] = {"USER.LST", "NEWUSER.LST", "USER.BAK"};
const std::string StatusName = ".\\STATUS.DAT";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "colour pass fuzz: %s\n", what.c_str());
  // What the sandbox holds, for the one who reads the crash.
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(".", error);
       !error && entry != std::filesystem::end(entry); entry.increment(error))
    std::fprintf(stderr, "  holds %s (%lld bytes)\n", entry->path().c_str(),
                 entry->is_regular_file(error) ? static_cast<long long>(entry->file_size(error)) : -1LL);
  __builtin_trap();
}

// Names that could lead out of the sandbox directory, which is the
// current directory: absolute ones and those that climb.
bool StaysInSandbox(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Passes every call on to the host's files, after noting the names and
// refusing, as a path not found, any name that would leave the sandbox.
// An entry of a directory is noted with the directory's text.
class GuardedFiles final : public testsupport::ForwardingFiles {
 public:
  std::vector<std::string> names;  // every name asked for
  std::vector<std::string> changed;  // names created, deleted or renamed

  Outcome Open(std::string_view name, std::uint8_t mode, FileHandle& handle) override {
    handle = host::files::NoFile;
    return Allow(name, false) ? ForwardingFiles::Open(name, mode, handle) : Refused(name);
  }
  Outcome OpenDirectoryOf(std::string_view name, DirectoryHandle& directory) override {
    directory = host::files::NoDirectory;
    if (!Allow(name, false)) return Refused(name);
    const Outcome outcome = ForwardingFiles::OpenDirectoryOf(name, directory);
    if (!outcome)
      texts_[directory] = std::string(name.substr(0, name.size() - host::files::EntryOf(name).size()));
    return outcome;
  }
  Outcome CloseDirectory(DirectoryHandle directory) override {
    texts_.erase(directory);
    return ForwardingFiles::CloseDirectory(directory);
  }
  Outcome OpenIn(DirectoryHandle directory, std::string_view entry, std::uint8_t mode, FileHandle& handle) override {
    Note(directory, entry, false);
    return ForwardingFiles::OpenIn(directory, entry, mode, handle);
  }
  Outcome CreateIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    Note(directory, entry, true);
    return ForwardingFiles::CreateIn(directory, entry, handle);
  }
  Outcome CreateProvisionalIn(DirectoryHandle directory, std::string_view entry, FileHandle& handle) override {
    Note(directory, entry, true);
    return ForwardingFiles::CreateProvisionalIn(directory, entry, handle);
  }
  Outcome DeleteIn(DirectoryHandle directory, std::string_view entry) override {
    Note(directory, entry, true);
    return ForwardingFiles::DeleteIn(directory, entry);
  }
  Outcome RenameIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    Note(directory, from, true);
    Note(directory, to, true);
    return ForwardingFiles::RenameIn(directory, from, to);
  }
  Outcome ReplaceHeldIn(DirectoryHandle directory, std::string_view from, std::string_view to) override {
    Note(directory, from, true);
    Note(directory, to, true);
    return ForwardingFiles::ReplaceHeldIn(directory, from, to);
  }
  Outcome ExchangeIn(DirectoryHandle directory, std::string_view first, std::string_view second) override {
    Note(directory, first, true);
    Note(directory, second, true);
    return ForwardingFiles::ExchangeIn(directory, first, second);
  }
  Outcome LinkIn(DirectoryHandle directory, std::string_view existing, std::string_view newName) override {
    Note(directory, existing, false);
    Note(directory, newName, true);
    return ForwardingFiles::LinkIn(directory, existing, newName);
  }
  Outcome LinkFileIn(DirectoryHandle directory, FileHandle file, std::string_view newName) override {
    Note(directory, newName, true);
    return ForwardingFiles::LinkFileIn(directory, file, newName);
  }
  Outcome NamesFileIn(DirectoryHandle directory, std::string_view entry, FileHandle file, bool& same) override {
    Note(directory, entry, false);
    return ForwardingFiles::NamesFileIn(directory, entry, file, same);
  }
  Outcome CopyIn(DirectoryHandle directory, FileHandle from, std::string_view to) override {
    Note(directory, to, true);
    return ForwardingFiles::CopyIn(directory, from, to);
  }
  Outcome RelinkIn(DirectoryHandle directory, FileHandle file, std::string_view entry) override {
    Note(directory, entry, true);
    return ForwardingFiles::RelinkIn(directory, file, entry);
  }

 private:
  static Outcome Refused(std::string_view name) {
    return {host::files::DosPathNotFound, std::string(name), "outside the sandbox"};
  }
  bool Allow(std::string_view name, bool changes) {
    names.emplace_back(name);
    if (changes) changed.emplace_back(name);
    return StaysInSandbox(name);
  }
  // Only a directory the guard let open can be worked in.
  void Note(DirectoryHandle directory, std::string_view entry, bool changes) {
    const auto text = texts_.find(directory);
    const std::string name = (text != texts_.end() ? text->second : "<unknown directory>\\") + std::string(entry);
    names.push_back(name);
    if (changes) changed.push_back(name);
  }

  std::map<DirectoryHandle, std::string> texts_;
};

struct Input {
  std::uint8_t control = 0;
  std::string status;
  std::string userFile;
};

std::uint16_t TakeWord(const std::uint8_t*& data, std::size_t& size) {
  std::uint16_t word = 0;
  for (int i = 0; i < 2 && size > 0; ++i, ++data, --size) word = static_cast<std::uint16_t>(word << 8 | *data);
  return word;
}

Input Decode(const std::uint8_t* data, std::size_t size) {
  Input input;
  if (size > 0) input.control = *data++, --size;
  const std::uint16_t sizeWord = TakeWord(data, size);
  const bool shortStatus = (input.control & 8) != 0;
  const std::size_t statusSize = shortStatus ? sizeWord % hostconfig::StatusRecordSize
                                             : hostconfig::StatusRecordSize + sizeWord % 64;
  input.status.assign(statusSize, '\0');
  std::uint8_t flag = 0;
  if (size > 0) flag = *data++, --size;
  if (statusSize > hostconfig::AlternateDirectoryFlagOffset)
    input.status[hostconfig::AlternateDirectoryFlagOffset] = static_cast<char>(flag);
  const std::size_t segment = std::min<std::size_t>(TakeWord(data, size) % 512, size);
  for (std::size_t i = 0; i < segment; ++i) {
    const std::size_t at = hostconfig::AlternateUserFileDirectoryOffset + i;
    if (at < statusSize) input.status[at] = static_cast<char>(data[i]);
  }
  input.userFile.assign(reinterpret_cast<const char*>(data + segment), size - segment);
  return input;
}

std::string DirectoryText(const std::string& status, std::size_t offset) {
  if (offset >= status.size()) return "";
  const std::size_t length = static_cast<std::uint8_t>(status[offset]);
  return status.substr(offset + 1, std::min(length, status.size() - offset - 1));
}

// Where a name of the sandbox lies on the host, as the file service maps
// a name without a drive.
fs::path HostPath(const std::string& dosName) {
  std::string path = dosName;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The file that a sandbox path stands for under the file service's rules:
// each part the entry of that spelling, else the one entry that equals it
// with letters folded, else the part as written. Paths stay relative, so
// the sandbox's own name never enters what the fuzzer compares.
fs::path Found(const fs::path& path) {
  fs::path found;
  for (const fs::path& part : path.lexically_normal()) {
    if (part.empty() || part == ".") continue;
    const fs::path place = found.empty() ? fs::path(".") : found;
    std::error_code error;
    fs::path chosen = part;
    if (!fs::exists(place / part, error)) {
      int matches = 0;
      for (const auto& entry : fs::directory_iterator(place, error))
        if (Folded(entry.path().filename().string()) == Folded(part.string())) {
          chosen = entry.path().filename();
          ++matches;
        }
      if (matches != 1) chosen = part;
    }
    found /= chosen;
  }
  return found;
}

// Two names meet when the file service takes them for one file.
std::string MeetingKey(const fs::path& path) { return Folded(Found(path).string()); }

// Or when one of them is a directory on the other's way.
bool Meet(const fs::path& one, const fs::path& other) {
  const std::string a = MeetingKey(one), b = MeetingKey(other);
  const auto under = [](const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
  };
  return a == b || under(a, b) || under(b, a);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string ReadBytes(const fs::path& path) {
  FILE* file = std::fopen(Found(path).c_str(), "rb");
  if (file == nullptr) return testsupport::Missing;
  std::string bytes;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The user files of one directory text, as the harness placed them.
struct PlacedHost {
  fs::path user, newUser, backup;
  bool withBackup;
};

// Puts USER.LST (and an earlier USER.BAK) under the names the pass forms
// from the text, making the directories they need; nothing where the
// names cannot be made in the sandbox.
void Place(const std::string& text, bool withBackup, const std::string& userFile,
           std::vector<PlacedHost>& placed) {
  if (!StaysInSandbox(text)) return;
  const PlacedHost host{HostPath(text + "USER.LST"), HostPath(text + "NEWUSER.LST"),
                        HostPath(text + "USER.BAK"), withBackup};
  // Texts whose file names meet get one placement only: with "" and
  // "NEW", NEWUSER.LST is the new file of one and the user file of the
  // other; "A" and "a" name the same files; with "" and "NEWUSER.LST\",
  // the new file of one is a directory of the other. The fixed name of
  // the new file may empty the other's user file, and that is how the
  // pass is made.
  for (const PlacedHost& other : placed)
    for (const fs::path& mine : {host.user, host.newUser, host.backup})
      for (const fs::path& theirs : {other.user, other.newUser, other.backup})
        if (Meet(mine, theirs)) return;
  std::error_code error;
  if (host.user.has_parent_path()) fs::create_directories(host.user.parent_path(), error);
  if (ReadBytes(host.user) != testsupport::Missing) return;
  WriteBytes(host.user, userFile);
  if (ReadBytes(host.user) != userFile) return;
  if (withBackup) WriteBytes(host.backup, testsupport::PreviousBackup);
  if (withBackup && ReadBytes(host.backup) != testsupport::PreviousBackup) return;
  placed.push_back(host);
}

void CheckNames(const GuardedFiles& files, const std::string& primary, const std::string& alternate) {
  const auto namesOf = [](const std::string& directory) {
    std::set<std::string> names;
    for (std::string_view name : UserFileNames) names.insert(directory + std::string(name));
    return names;
  };
  const std::set<std::string> primaryNames = namesOf(primary), alternateNames = namesOf(alternate);
  for (const std::string& name : files.names)
    if (name != StatusName && primaryNames.count(name) == 0 && alternateNames.count(name) == 0)
      Fail("asked for a name of no user file: " + name);
  // The texts may overlap (with "" and "NEW", NEWUSER.LST is a name of
  // both), so a name is not read back into one directory text: every
  // changed name must belong to the same one.
  const auto allIn = [&files](const std::set<std::string>& names) {
    return std::all_of(files.changed.begin(), files.changed.end(),
                       [&names](const std::string& name) { return names.count(name) != 0; });
  };
  if (!allIn(primaryNames) && !allIn(alternateNames)) Fail("changed files in two directories");
}

// Each placed directory holds its files as placed, or the job done; only
// one holds the job done, and one does when the pass returned. A user
// file that the job would leave byte for byte as it is stays as placed,
// its USER.BAK too.
void CheckPlaced(const std::vector<PlacedHost>& placed, const std::string& userFile, bool returned) {
  const bool nothingToChange = testsupport::Rewritten(userFile) == userFile;
  int changed = 0, rewrittenAtAll = 0;
  for (const PlacedHost& host : placed) {
    const std::string user = ReadBytes(host.user);
    const std::string backup = ReadBytes(host.backup);
    const std::string newUser = ReadBytes(host.newUser);
    const bool untouched = user == userFile && newUser == testsupport::Missing &&
                           backup == (host.withBackup ? testsupport::PreviousBackup : testsupport::Missing);
    const bool rewritten = user == testsupport::Rewritten(userFile) && backup == userFile &&
                           newUser == testsupport::Missing;
    if (!untouched && !rewritten) Fail("a user file directory left half changed: " + host.user.string());
    if (rewritten && !untouched) ++changed;
    if (rewritten || (nothingToChange && untouched)) ++rewrittenAtAll;
  }
  if (changed > 1) Fail("rewrote two directories");
  if (returned && rewrittenAtAll == 0) Fail("returned without rewriting a user file");
}

// No file but STATUS.DAT and the user file names of the two texts.
void CheckNoStrangers(const std::string& primary, const std::string& alternate) {
  std::error_code error;
  std::set<std::string> allowed = {MeetingKey("STATUS.DAT")};
  for (const std::string& directory : {primary, alternate})
    for (std::string_view name : UserFileNames)
      if (StaysInSandbox(directory)) allowed.insert(MeetingKey(HostPath(directory + std::string(name))));
  for (auto entry = fs::recursive_directory_iterator(".", error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    if (entry->is_directory(error)) continue;
    if (allowed.count(MeetingKey(entry->path())) == 0) Fail("left a file behind: " + entry->path().string());
  }
  if (error) Fail("could not look through the sandbox: " + error.message());
}

void EmptySandbox() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(".", error)) fs::remove_all(entry.path(), error);
}

bool RunProgramPart() {
  return testsupport::ExitCodeOf([] {
           hostconfig::LoadStatusRecord(".");
           usercolours::ChangeAllUserColours(hostconfig::LoadedStatusRecord);
         }) == -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    unsetenv((std::string("VEXTINT_DRIVE_") + letter).c_str());
  static std::string sandbox = (fs::temp_directory_path() / "vextint-fuzz.XXXXXX").string();
  if (mkdtemp(sandbox.data()) == nullptr || chdir(sandbox.c_str()) != 0) Fail("no sandbox");
  std::atexit([] {
    std::error_code error;
    fs::remove_all(sandbox, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EmptySandbox();
  const Input input = Decode(data, size);
  WriteBytes("STATUS.DAT", input.status);
  const std::string primary = DirectoryText(input.status, hostconfig::UserFileDirectoryOffset);
  const std::string alternate =
      DirectoryText(input.status, hostconfig::AlternateUserFileDirectoryOffset);
  std::vector<PlacedHost> placed;
  const bool backups = (input.control & 4) != 0;
  if ((input.control & 1) != 0) Place(primary, backups, input.userFile, placed);
  if ((input.control & 2) != 0) Place(alternate, backups, input.userFile, placed);

  GuardedFiles files;
  bool returned = false;
  {
    const testsupport::InstalledFiles installed(files);
    testsupport::MemoryConsole screen;
    const testsupport::ConsoleOn started(screen);
    hostconfig::OpenMode = hostconfig::ShareCompatible;
    returned = RunProgramPart();
  }

  CheckNames(files, primary, alternate);
  CheckPlaced(placed, input.userFile, returned);
  CheckNoStrangers(primary, alternate);
  if (ReadBytes("STATUS.DAT") != input.status) Fail("STATUS.DAT changed");
  return 0;
}
