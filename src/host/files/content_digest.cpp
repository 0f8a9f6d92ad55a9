#include "host/files/content_digest.h"

#include <algorithm>
#include <cstring>

namespace host::files {
namespace {

// Odd, so that multiplying by them loses nothing (it can be undone modulo
// 2^64): each step below maps a lane's values one to one, whatever the
// word.
constexpr std::uint64_t WordFactor = 0x9E3779B97F4A7C15;
constexpr std::uint64_t LaneFactor = 0xBF58476D1CE4E5B9;
constexpr std::uint64_t MixFactor = 0x94D049BB133111EB;

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits) { return value << bits | value >> (64 - bits); }

std::uint64_t WordAt(const unsigned char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Spreads every bit of the value over all 64; distinct values stay
// distinct.
constexpr std::uint64_t Spread(std::uint64_t value) {
  value = (value ^ value >> 31) * LaneFactor;
  value = (value ^ value >> 29) * MixFactor;
  return value ^ value >> 32;
}

}  // namespace

ContentDigest::ContentDigest() : lanes_{WordFactor, LaneFactor, MixFactor, WordFactor ^ LaneFactor} {}

void ContentDigest::AddStripe(const unsigned char* stripe) {
  for (std::size_t lane = 0; lane < Lanes; ++lane)
    lanes_[lane] = RotateLeft(lanes_[lane] + WordAt(stripe + lane * sizeof(std::uint64_t)) * WordFactor, 31) *
                   LaneFactor;
}

void ContentDigest::Add(const void* bytes, std::size_t size) {
  auto from = static_cast<const unsigned char*>(bytes);
  length_ += size;
  if (pendingSize_ != 0) {
    const std::size_t taken = std::min(size, StripeBytes - pendingSize_);
    std::memcpy(pending_.data() + pendingSize_, from, taken);
    pendingSize_ += taken;
    from += taken;
    size -= taken;
    if (pendingSize_ < StripeBytes) return;
    AddStripe(pending_.data());
    pendingSize_ = 0;
  }
  for (; size >= StripeBytes; from += StripeBytes, size -= StripeBytes) AddStripe(from);
  std::memcpy(pending_.data(), from, size);
  pendingSize_ = size;
}

// The last stripe is padded with zeros; the length, mixed in first, tells
// the padding from zero bytes that were read.
std::uint64_t ContentDigest::Value() const {
  ContentDigest last = *this;
  if (last.pendingSize_ != 0) {
    std::memset(last.pending_.data() + last.pendingSize_, 0, StripeBytes - last.pendingSize_);
    last.AddStripe(last.pending_.data());
  }
  std::uint64_t value = Spread(length_);
  for (const std::uint64_t lane : last.lanes_) value = (value ^ Spread(lane)) * WordFactor;
  return Spread(value);
}

}  // namespace host::files
