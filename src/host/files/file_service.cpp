#include "host/files/file_service.h"

namespace host::files {
namespace {

FileService* filesInForce = nullptr;

}  // namespace

FileService& Files() { return filesInForce != nullptr ? *filesInForce : PlatformFiles(); }

void UseFiles(FileService& service) { filesInForce = &service; }

}  // namespace host::files
