#include "host/files/file_service.h"

#include "host/runtime/installed.h"

namespace host::files {

FileService& Files() {
  FileService* installed = runtime::Installed<FileService>::Current();
  return installed != nullptr ? *installed : PlatformFiles();
}

}  // namespace host::files
