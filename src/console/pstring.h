#pragma once
// Length-prefixed text of at most 255 single-byte code page 437
// characters, the form of every text of the program.
//
// Invariant: Length() <= Capacity. Storing a longer text keeps its first
// Capacity characters; joining keeps the first 255. Texts are values:
// functions take them by value and return new ones.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The longest text there is; a join keeps this many characters.
inline constexpr std::size_t TextLimit = 255;

template <std::size_t Capacity>
class BasicPString {
  static_assert(Capacity >= 1 && Capacity <= TextLimit);

 public:
  // Provided, not defaulted: a defaulted one would let PString() fill all
  // 256 bytes with zeros first, at every WriteLine() of an empty line.
  BasicPString() {}
  // Texts are made and copied for every swatch the colour pass draws:
  // only the characters in use are copied, and the rest is never read.
  BasicPString(const BasicPString& other) : length_(other.length_) {
    std::copy_n(other.bytes_.begin(), length_, bytes_.begin());
  }
  BasicPString& operator=(const BasicPString& other) {
    if (this == &other) return *this;
    length_ = other.length_;
    std::copy_n(other.bytes_.begin(), length_, bytes_.begin());
    return *this;
  }
  // The bytes of the literal are code page 437: box characters are
  // written as escapes ("\xBA"), never as UTF-8.
  BasicPString(const char* text) : BasicPString(std::string_view(text)) {}
  BasicPString(std::string_view text) { Assign(text); }
  template <std::size_t Other>
  BasicPString(const BasicPString<Other>& other) {
    Assign(other.View());
  }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(bytes_.data()), length_};
  }
  std::string Str() const { return std::string(View()); }

  // Adds a character at the end; a full text stays as it is.
  void Append(std::uint8_t character) {
    if (length_ < Capacity) bytes_[length_++] = character;
  }
  // Keeps what fits.
  void Append(std::string_view text) {
    const std::size_t kept = std::min(text.size(), Capacity - length_);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), kept, bytes_.begin() + length_);
    length_ = static_cast<std::uint8_t>(length_ + kept);
  }
  // Puts a character in front; the last character falls off a full text.
  void Prepend(std::uint8_t character) {
    const std::size_t kept = std::min<std::size_t>(length_, Capacity - 1);
    std::copy_backward(bytes_.begin(), bytes_.begin() + kept, bytes_.begin() + kept + 1);
    bytes_[0] = character;
    length_ = static_cast<std::uint8_t>(kept + 1);
  }

  template <std::size_t Other>
  bool operator==(const BasicPString<Other>& other) const {
    return View() == other.View();
  }
  bool operator==(std::string_view other) const { return View() == other; }

 private:
  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), length_, bytes_.begin());
  }

  std::uint8_t length_ = 0;
  // Only the first length_ bytes hold characters.
  std::array<std::uint8_t, Capacity> bytes_;
};

using PString = BasicPString<TextLimit>;

// Joining keeps the first 255 characters.
template <std::size_t A, std::size_t B>
PString operator+(const BasicPString<A>& left, const BasicPString<B>& right) {
  PString joined(left);
  joined.Append(right.View());
  return joined;
}
template <std::size_t A>
PString operator+(const BasicPString<A>& left, const char* right) {
  return left + PString(right);
}
template <std::size_t B>
PString operator+(const char* left, const BasicPString<B>& right) {
  return PString(left) + right;
}

// A text of count copies of one character (count beyond 255 gives 255).
inline PString RepeatCharacter(std::uint8_t character, std::size_t count) {
  PString text;
  for (std::size_t i = 0; i < count && i < TextLimit; ++i) text.Append(character);
  return text;
}

}  // namespace console
