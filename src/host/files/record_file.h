#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files/file_service.h"

namespace host::files {

// A file of fixed-size records, as the program keeps its files: bind a
// name, then open, read, write and close through the service in force. The file is opened by its name, or as an entry of a directory
// already open, the name then serving the messages. Closes on destruction
// (the outcome is then ignored). An operation on a binding that is not
// open fails with 103, on its DOS name.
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

  Outcome Reset(std::uint8_t openMode);
  Outcome ResetIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode);
  // A new file under the entry (FileService::CreateIn), or the process's
  // provisional file (FileService::CreateProvisionalIn).
  Outcome RewriteIn(DirectoryHandle directory, std::string_view entry);
  Outcome RewriteProvisionalIn(DirectoryHandle directory, std::string_view entry);
  Outcome BlockRead(void* buffer, std::size_t count, std::size_t& moved);
  Outcome BlockWrite(const void* buffer, std::size_t count, std::size_t& moved);
  Outcome Flush();
  Outcome Close();

 private:
  Outcome NotOpen() const;

  std::size_t recordSize_;
  std::string name_;
  FileHandle handle_ = NoFile;
};

}  // namespace host::files
