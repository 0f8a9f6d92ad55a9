#pragma once
// A file's POSIX access list, as Linux keeps it in the extended attribute
// system.posix_acl_access, and the access it gives an account, decided in
// the order the kernel decides it. Where a new file cannot be given its
// model's owner and group, an access list is what can still give every
// account the access the model gave it (RebuildAccess).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::files::posix {

// Read 4, write 2, execute (or search) 1, as in the permission bits.
using AccessBits = unsigned;
inline constexpr AccessBits AllAccess = 7;

struct AccessEntry {
  // The attribute's own tag numbers.
  enum Tag : std::uint16_t { Owner = 0x01, User = 0x02, OwningGroup = 0x04, Group = 0x08, Mask = 0x10, Others = 0x20 };
  std::uint16_t tag = Owner;
  AccessBits bits = 0;
  // The user of a User entry, the group of a Group entry; nothing else has one.
  std::uint32_t id = NoId;

  static constexpr std::uint32_t NoId = 0xFFFFFFFF;
  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

// The entries in the order the kernel requires: the owner, the named users
// by number, the owning group, the named groups by number, the mask (there
// whenever a user or group is named), others.
using AccessList = std::vector<AccessEntry>;

// The attribute's bytes: a version word and one 8-byte entry each, in
// little-endian order. False for bytes that are not an access list.
bool DecodeAccessList(std::string_view bytes, AccessList& list);
std::string EncodeAccessList(const AccessList& list);

// The list that the permission bits alone amount to, and the permission
// bits that stat shows for a list: the owner's, the mask's where there is
// one (else the owning group's), others'.
AccessList ListOfMode(mode_t mode);
mode_t ModeOfList(const AccessList& list);

// An account as the kernel checks it: its user and all its groups, the
// primary one among them.
struct Account {
  uid_t user = 0;
  std::vector<gid_t> groups;
};

// Whether the list grants the account everything in `wanted` on a file of
// that owner and group. Groups do not add up: among the group entries that
// match, one must grant all of it.
bool Grants(const AccessList& list, uid_t owner, gid_t group, const Account& account, AccessBits wanted);

// The change RebuildAccess makes up for: the model file's owner and group,
// and those of the new file, which another account made or which is in
// another group.
struct Rebuilding {
  uid_t oldOwner;
  gid_t oldGroup;
  Account newOwner;  // the account that owns the new file
  gid_t newGroup;
};

// The list under which every account may do on a file of the new owner and
// group exactly what the old list let it do on one of the old: the old
// owner and group as named entries with their old access, every old entry
// kept, the new owner's own entry what that account could do before, the
// new group's own entry nothing more than others get. False, with why,
// where no list can give that.
bool RebuildAccess(const AccessList& old, const Rebuilding& change, AccessList& rebuilt, std::string& whyNot);

}  // namespace host::files::posix
