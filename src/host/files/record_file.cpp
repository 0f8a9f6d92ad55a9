#include "host/files/record_file.h"

namespace host::files {

RecordFile::~RecordFile() {
  if (IsOpen()) Files().Close(handle_);
}

Outcome RecordFile::Reset(std::uint8_t openMode) {
  if (IsOpen()) Close();
  return Files().Open(name_, openMode, handle_);
}

Outcome RecordFile::ResetIn(DirectoryHandle directory, std::string_view entry, std::uint8_t openMode) {
  if (IsOpen()) Close();
  return Files().OpenIn(directory, entry, openMode, handle_);
}

Outcome RecordFile::RewriteIn(DirectoryHandle directory, std::string_view entry) {
  if (IsOpen()) Close();
  return Files().CreateIn(directory, entry, handle_);
}

Outcome RecordFile::RewriteProvisionalIn(DirectoryHandle directory, std::string_view entry) {
  if (IsOpen()) Close();
  return Files().CreateProvisionalIn(directory, entry, handle_);
}

Outcome RecordFile::NotOpen() const { return {DosFileNotOpen, name_, "not open"}; }

Outcome RecordFile::BlockRead(void* buffer, std::size_t count, std::size_t& moved) {
  moved = 0;
  if (!IsOpen()) return NotOpen();
  return Files().Read(handle_, buffer, recordSize_, count, moved);
}

Outcome RecordFile::BlockWrite(const void* buffer, std::size_t count, std::size_t& moved) {
  moved = 0;
  if (!IsOpen()) return NotOpen();
  return Files().Write(handle_, buffer, recordSize_, count, moved);
}

Outcome RecordFile::Flush() { return IsOpen() ? Files().Flush(handle_) : NotOpen(); }

Outcome RecordFile::Close() {
  if (!IsOpen()) return NotOpen();
  const FileHandle handle = handle_;
  handle_ = NoFile;
  return Files().Close(handle);
}

}  // namespace host::files
