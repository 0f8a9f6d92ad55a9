#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files/file_service.h"

namespace host::files {

// A file binding of fixed-size records, as the program holds its files:
// bind a name, then open, read, write and close through the service in
// force. The file is opened by its name, or as an entry of a directory
// already open, the name then serving the messages. Closes on destruction
// (the outcome is then ignored).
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
  DosError ResetIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode);
  // A new file under the entry (FileService::CreateIn).
  DosError RewriteIn(DirectoryHandle directory, std::string_view entry);
  DosError BlockRead(void* buffer, std::size_t count, std::size_t& moved);
  DosError BlockWrite(const void* buffer, std::size_t count, std::size_t& moved);
  DosError Flush();
  DosError Close();

 private:
  std::size_t recordSize_;
  std::string name_;
  FileHandle handle_ = NoFile;
};

}  // namespace host::files
