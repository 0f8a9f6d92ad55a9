#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files/file_service.h"

namespace host::files {

// A file binding of fixed-size records, as the program holds its files:
// bind a name, then open, read, write and close through the service in
// force. Closes on destruction (the outcome is then ignored).
class RecordFile {
 public:
  explicit RecordFile(std::size_t recordSize) : recordSize_(recordSize) {}
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void Bind(std::string_view dosName) { name_ = dosName; }
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return handle_ != NoFile; }
  FileHandle Handle() const { return handle_; }

  DosError Reset(std::uint8_t openMode);
  DosError Rewrite();
  DosError BlockRead(void* buffer, std::size_t count, std::size_t& moved);
  DosError BlockWrite(const void* buffer, std::size_t count, std::size_t& moved);
  DosError Flush();
  DosError Close();
  // Deletes or renames the bound file, which must not be open; a rename
  // binds the new name.
  DosError Erase();
  DosError RenameTo(std::string_view newName);

 private:
  std::size_t recordSize_;
  std::string name_;
  FileHandle handle_ = NoFile;
};

}  // namespace host::files
