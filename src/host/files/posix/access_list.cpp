#include "host/files/posix/access_list.h"

#include <algorithm>
#include <map>

namespace host::files::posix {
namespace {

// The only version of the attribute's layout that Linux knows.
constexpr std::uint32_t ListVersion = 2;
constexpr std::size_t VersionBytes = 4;
constexpr std::size_t EntryBytes = 8;

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void AppendLittleEndian(std::string& bytes, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
}

const AccessEntry* EntryTagged(const AccessList& list, std::uint16_t tag) {
  const auto found = std::find_if(list.begin(), list.end(), [tag](const AccessEntry& entry) { return entry.tag == tag; });
  return found == list.end() ? nullptr : &*found;
}

AccessBits BitsTagged(const AccessList& list, std::uint16_t tag, AccessBits absent = 0) {
  const AccessEntry* entry = EntryTagged(list, tag);
  return entry == nullptr ? absent : entry->bits;
}

bool InGroup(const Account& account, std::uint32_t group) {
  return std::find(account.groups.begin(), account.groups.end(), group) != account.groups.end();
}

bool Covers(AccessBits bits, AccessBits wanted) { return (bits & wanted) == wanted; }

// The named entries of one kind, their bits limited by the mask, so that a
// list built from them needs a mask that takes nothing away.
std::map<std::uint32_t, AccessBits> NamedEntries(const AccessList& list, std::uint16_t tag, AccessBits mask) {
  std::map<std::uint32_t, AccessBits> named;
  for (const AccessEntry& entry : list)
    if (entry.tag == tag) named[entry.id] = entry.bits & mask;
  return named;
}

// What the account could do, as one set of bits. False where no single
// entry grants all of it (its groups each grant a part): as the new owner
// it gets one entry, which must give all of it at once.
bool OneSetOfAccess(const AccessList& list, uid_t owner, gid_t group, const Account& account, AccessBits& bits) {
  bits = 0;
  for (AccessBits single = 1; single <= 4; single <<= 1)
    if (Grants(list, owner, group, account, single)) bits |= single;
  return Grants(list, owner, group, account, bits);
}

// A member of the new group that no other entry names got others' access
// before, and must keep it; one whom a group entry names as well must get
// no more than that entry gave. Both hold only where others get no more
// than any group entry grants.
bool OthersWithinEveryGroup(const AccessList& list, AccessBits mask) {
  const AccessBits others = BitsTagged(list, AccessEntry::Others);
  return std::all_of(list.begin(), list.end(), [&](const AccessEntry& entry) {
    const bool group = entry.tag == AccessEntry::OwningGroup || entry.tag == AccessEntry::Group;
    return !group || Covers(entry.bits & mask, others);
  });
}

// Adds the old owning group as a named group. Where the old list named it
// too, its members matched both entries, and one entry can stand for both only if
// it grants all that the other does.
bool NameTheOldGroup(AccessBits owningBits, gid_t oldGroup, std::map<std::uint32_t, AccessBits>& groups) {
  AccessBits& named = groups.try_emplace(oldGroup, owningBits).first->second;
  if (Covers(named, owningBits)) return true;
  if (!Covers(owningBits, named)) return false;
  named = owningBits;
  return true;
}

// The new owning group's own entry: what a named entry of the old list
// gave that group, or else what others got.
bool NewGroupsBits(const AccessList& old, const Rebuilding& change, AccessBits mask, AccessBits& bits,
                   std::string& whyNot) {
  const std::map<std::uint32_t, AccessBits> named = NamedEntries(old, AccessEntry::Group, mask);
  if (const auto found = named.find(change.newGroup); found != named.end()) {
    bits = found->second;
    return true;
  }
  bits = BitsTagged(old, AccessEntry::Others);
  if (OthersWithinEveryGroup(old, mask)) return true;
  whyNot = "others may do there what a group may not, which no access list can keep from the group " +
           std::to_string(change.newGroup);
  return false;
}

AccessList Assembled(AccessBits ownerBits, const std::map<std::uint32_t, AccessBits>& users, AccessBits owningBits,
                     const std::map<std::uint32_t, AccessBits>& groups, AccessBits others) {
  AccessList list{{AccessEntry::Owner, ownerBits, AccessEntry::NoId}};
  AccessBits mask = owningBits;
  for (const auto& [id, bits] : users) list.push_back({AccessEntry::User, bits, id}), mask |= bits;
  list.push_back({AccessEntry::OwningGroup, owningBits, AccessEntry::NoId});
  for (const auto& [id, bits] : groups) list.push_back({AccessEntry::Group, bits, id}), mask |= bits;
  list.push_back({AccessEntry::Mask, mask, AccessEntry::NoId});
  list.push_back({AccessEntry::Others, others, AccessEntry::NoId});
  return list;
}

}  // namespace

bool DecodeAccessList(std::string_view bytes, AccessList& list) {
  list.clear();
  if (bytes.size() < VersionBytes || (bytes.size() - VersionBytes) % EntryBytes != 0) return false;
  if (LittleEndian(bytes, 0, 4) != ListVersion) return false;
  for (std::size_t at = VersionBytes; at < bytes.size(); at += EntryBytes)
    list.push_back({static_cast<std::uint16_t>(LittleEndian(bytes, at, 2)), LittleEndian(bytes, at + 2, 2),
                    LittleEndian(bytes, at + 4, 4)});
  return EntryTagged(list, AccessEntry::Owner) != nullptr && EntryTagged(list, AccessEntry::OwningGroup) != nullptr &&
         EntryTagged(list, AccessEntry::Others) != nullptr;
}

std::string EncodeAccessList(const AccessList& list) {
  std::string bytes;
  AppendLittleEndian(bytes, ListVersion, 4);
  for (const AccessEntry& entry : list) {
    AppendLittleEndian(bytes, entry.tag, 2);
    AppendLittleEndian(bytes, entry.bits, 2);
    AppendLittleEndian(bytes, entry.id, 4);
  }
  return bytes;
}

AccessList ListOfMode(mode_t mode) {
  return {{AccessEntry::Owner, (mode >> 6) & AllAccess, AccessEntry::NoId},
          {AccessEntry::OwningGroup, (mode >> 3) & AllAccess, AccessEntry::NoId},
          {AccessEntry::Others, mode & AllAccess, AccessEntry::NoId}};
}

mode_t ModeOfList(const AccessList& list) {
  const AccessBits group = BitsTagged(list, AccessEntry::Mask, BitsTagged(list, AccessEntry::OwningGroup));
  return static_cast<mode_t>(BitsTagged(list, AccessEntry::Owner) << 6 | group << 3 |
                             BitsTagged(list, AccessEntry::Others));
}

// The kernel's order: the owner's entry, a named user's (masked), then
// every group entry that matches, of which one must grant all that is
// wanted (masked); others only where no group entry matched.
bool Grants(const AccessList& list, uid_t owner, gid_t group, const Account& account, AccessBits wanted) {
  const AccessBits mask = BitsTagged(list, AccessEntry::Mask, AllAccess);
  bool groupMatched = false;
  for (const AccessEntry& entry : list) {
    switch (entry.tag) {
      case AccessEntry::Owner:
        if (account.user == owner) return Covers(entry.bits, wanted);
        break;
      case AccessEntry::User:
        if (account.user == entry.id) return Covers(entry.bits & mask, wanted);
        break;
      case AccessEntry::OwningGroup:
      case AccessEntry::Group:
        if (!InGroup(account, entry.tag == AccessEntry::Group ? entry.id : group)) break;
        groupMatched = true;
        if (Covers(entry.bits, wanted)) return Covers(entry.bits & mask, wanted);
        break;
      case AccessEntry::Others:
        return !groupMatched && Covers(entry.bits, wanted);
      default:
        break;
    }
  }
  return false;
}

bool RebuildAccess(const AccessList& old, const Rebuilding& change, AccessList& rebuilt, std::string& whyNot) {
  const AccessBits mask = BitsTagged(old, AccessEntry::Mask, AllAccess);
  AccessBits ownerBits = 0;
  if (!OneSetOfAccess(old, change.oldOwner, change.oldGroup, change.newOwner, ownerBits)) {
    whyNot = "this account's groups each give it a part of its access there, which no access list can give it as owner";
    return false;
  }
  std::map<std::uint32_t, AccessBits> users = NamedEntries(old, AccessEntry::User, mask);
  std::map<std::uint32_t, AccessBits> groups = NamedEntries(old, AccessEntry::Group, mask);
  if (change.newOwner.user != change.oldOwner) users[change.oldOwner] = BitsTagged(old, AccessEntry::Owner);
  AccessBits owningBits = BitsTagged(old, AccessEntry::OwningGroup) & mask;
  if (change.newGroup != change.oldGroup) {
    if (!NameTheOldGroup(owningBits, change.oldGroup, groups)) {
      whyNot = "its group " + std::to_string(change.oldGroup) +
               " has two entries there, which no access list can give a group that does not own the file";
      return false;
    }
    if (!NewGroupsBits(old, change, mask, owningBits, whyNot)) return false;
  }
  rebuilt = Assembled(ownerBits, users, owningBits, groups, BitsTagged(old, AccessEntry::Others));
  return true;
}

}  // namespace host::files::posix
