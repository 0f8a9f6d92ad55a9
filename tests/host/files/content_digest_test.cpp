#include "host/files/content_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host::files {
namespace {

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 37 + i / 251);
  return bytes;
}

std::uint64_t DigestInPieces(const std::string& bytes, std::size_t piece) {
  ContentDigest digest;
  for (std::size_t at = 0; at < bytes.size(); at += piece) digest.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  return digest.Value();
}

// A file is read in blocks of records, and read again in other pieces
// when it is compared: the pieces make no difference.
TEST(ContentDigest, IsTheSameWhateverPiecesTheBytesComeIn) {
  const std::string bytes = Bytes(29835 * 2 + 11);
  const std::uint64_t whole = DigestInPieces(bytes, bytes.size());
  for (const std::size_t piece : {1, 3, 8, 31, 32, 33, 585, 29835, 65536}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(DigestInPieces(bytes, piece), whole);
  }
  ContentDigest digest;
  digest.Add(bytes.data(), 0);
  EXPECT_EQ(digest.Value(), DigestInPieces("", 1));
  EXPECT_EQ(digest.Length(), 0u);
}

// A host's write changes a few bytes of one record: every change of a
// single byte, anywhere, changes the digest, and so does a byte more or
// less at the end, zeros included.
TEST(ContentDigest, ChangesWithEveryByteAndWithTheLength) {
  const std::string bytes = Bytes(600);
  const std::uint64_t original = DigestInPieces(bytes, 585);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      EXPECT_NE(DigestInPieces(changed, 585), original) << "byte " << at << " ^ " << int{flip};
    }
  }
  std::string zeros(64, '\0');
  for (std::size_t size = 0; size < zeros.size(); ++size)
    EXPECT_NE(DigestInPieces(zeros.substr(0, size), 7), DigestInPieces(zeros.substr(0, size + 1), 7)) << size;
  EXPECT_NE(DigestInPieces(bytes + '\0', 585), original);
  EXPECT_NE(DigestInPieces(bytes.substr(0, 599), 585), original);
}

}  // namespace
}  // namespace host::files
