#include "host/runtime/posix/removal_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace host::runtime::posix {
namespace {

// The longest name a directory entry can have, and its NUL.
constexpr std::size_t EntryCapacity = 256;
constexpr int NothingMarked = -1;

struct Marked {
  std::atomic<int> directory = NothingMarked;
  char entry[EntryCapacity] = {};
};

Marked marked;
static_assert(std::atomic<int>::is_always_lock_free, "a handler may only touch lock-free atomics");

}  // namespace

void MarkForRemovalOnSignal(int directory, const char* entry) noexcept {
  marked.directory.store(NothingMarked);
  const std::size_t length = std::strlen(entry);
  if (length >= EntryCapacity) return;
  std::memcpy(marked.entry, entry, length + 1);
  marked.directory.store(directory, std::memory_order_release);
}

void UnmarkRemovalOnSignal() noexcept { marked.directory.store(NothingMarked); }

void RemoveMarkedEntry() noexcept {
  const int directory = marked.directory.exchange(NothingMarked, std::memory_order_acquire);
  if (directory == NothingMarked) return;
  const int savedErrno = errno;
  unlinkat(directory, marked.entry, 0);
  errno = savedErrno;
}

}  // namespace host::runtime::posix
