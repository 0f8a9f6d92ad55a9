#include "host/files/file_service.h"

#include "host/runtime/installed.h"

namespace host::files {

std::string Explained(const FailureReason& failure) {
  if (failure.file.empty()) return failure.reason;
  return failure.file + ": " + failure.reason;
}

FileService& Files() {
  FileService* installed = runtime::Installed<FileService>::Current();
  return installed != nullptr ? *installed : PlatformFiles();
}

}  // namespace host::files
