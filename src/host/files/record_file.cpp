#include "host/files/record_file.h"

namespace host::files {

RecordFile::~RecordFile() {
  if (IsOpen()) Files().Close(handle_);
}

DosError RecordFile::Reset(std::uint8_t openMode) {
  if (IsOpen()) Close();
  return Files().Open(name_, openMode, handle_);
}

DosError RecordFile::ResetIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode) {
  if (IsOpen()) Close();
  return Files().OpenIn(directory, entry, openMode, handle_);
}

DosError RecordFile::RewriteIn(DirectoryHandle directory, std::string_view entry) {
  if (IsOpen()) Close();
  return Files().CreateIn(directory, entry, handle_);
}

DosError RecordFile::BlockRead(void* buffer, std::size_t count, std::size_t& moved) {
  moved = 0;
  if (!IsOpen()) return DosFileNotOpen;
  return Files().Read(handle_, buffer, recordSize_, count, moved);
}

DosError RecordFile::BlockWrite(const void* buffer, std::size_t count, std::size_t& moved) {
  moved = 0;
  if (!IsOpen()) return DosFileNotOpen;
  return Files().Write(handle_, buffer, recordSize_, count, moved);
}

DosError RecordFile::Flush() { return IsOpen() ? Files().Flush(handle_) : DosFileNotOpen; }

DosError RecordFile::Close() {
  if (!IsOpen()) return DosFileNotOpen;
  const FileHandle handle = handle_;
  handle_ = NoFile;
  return Files().Close(handle);
}

}  // namespace host::files
