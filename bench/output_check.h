#pragma once
// The benchmarks' check of what a contender wrote, byte for byte, read in
// pieces so that no file is held whole in memory.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

inline constexpr std::size_t CheckedRecordSize = 585;
inline constexpr std::size_t CheckedColoursAt = 549;
inline constexpr std::size_t CheckedColourBytes = 20;

// Reads a file in pieces of whole records.
class RecordReader {
 public:
  explicit RecordReader(const std::filesystem::path& path) : file_(path, std::ios::binary) {
    if (!file_) throw std::runtime_error("cannot read " + path.string());
  }
  // The next piece, empty at the end.
  const std::string& Next() {
    piece_.resize(PieceBytes);
    file_.read(piece_.data(), static_cast<std::streamsize>(piece_.size()));
    piece_.resize(static_cast<std::size_t>(file_.gcount()));
    return piece_;
  }

 private:
  static constexpr std::size_t PieceBytes = CheckedRecordSize * 2048;
  std::ifstream file_;
  std::string piece_;
};

// Whether `result` holds exactly the records of `original` (a file of
// whole records), each with the first record's colour bytes when
// `coloursChanged`.
inline bool Matches(const std::filesystem::path& original, const std::filesystem::path& result,
                    bool coloursChanged) {
  RecordReader from(original), got(result);
  std::string colours;
  for (;;) {
    std::string expected = from.Next();
    const std::string& actual = got.Next();
    if (colours.empty()) colours = expected.substr(CheckedColoursAt, CheckedColourBytes);
    if (coloursChanged)
      for (std::size_t at = 0; at + CheckedRecordSize <= expected.size(); at += CheckedRecordSize)
        expected.replace(at + CheckedColoursAt, CheckedColourBytes, colours);
    if (expected != actual) return false;
    if (expected.empty()) return true;
  }
}

// Throws unless `result` matches, naming what is wrong.
inline void ExpectOutput(const std::filesystem::path& original, const std::filesystem::path& result,
                         bool coloursChanged, const std::string& what) {
  if (!Matches(original, result, coloursChanged)) throw std::runtime_error("wrong output: " + what);
}

}  // namespace bench
