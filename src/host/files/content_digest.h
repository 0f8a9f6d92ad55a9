#pragma once
// A 64-bit digest of a file's bytes, added as they are read, in pieces of
// any size: enough to tell whether a file still holds what it held,
// without keeping a copy. It does not protect against a program that
// means to deceive, only against a change made by another writer: a change within
// one 8-byte word of the file (counted from its start) always changes it,
// and any other change leaves it the same about once in 2^64.

#include <array>
#include <cstddef>
#include <cstdint>

namespace host::files {

class ContentDigest {
 public:
  ContentDigest();

  void Add(const void* bytes, std::size_t size);
  // The digest of every byte added so far, their count included.
  std::uint64_t Value() const;
  std::uint64_t Length() const { return length_; }

  bool operator==(const ContentDigest& other) const { return Value() == other.Value(); }

 private:
  static constexpr std::size_t Lanes = 4;
  static constexpr std::size_t StripeBytes = Lanes * sizeof(std::uint64_t);

  // Four lanes take a stripe's four words side by side, so that the
  // multiplications of one do not wait for another's.
  void AddStripe(const unsigned char* stripe);

  std::array<std::uint64_t, Lanes> lanes_;
  std::array<unsigned char, StripeBytes> pending_{};  // the bytes of a stripe not yet whole
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace host::files
