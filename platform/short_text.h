// ShortText: a text of at most 255 characters with an explicit length, always NUL-terminated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wexo {

class ShortText {
 public:
  static constexpr std::size_t kMaxLength = 255;

  ShortText() noexcept { chars_[0] = '\0'; }
  /// Takes the first 255 characters of text.
  ShortText(std::string_view text) noexcept { Assign(text); }  // NOLINT: implicit by design
  /// Takes a NUL-terminated text up to its NUL, cut to 255 characters; null gives an empty text.
  ShortText(const char* text) noexcept {  // NOLINT: implicit by design
    Assign(text == nullptr ? std::string_view{} : std::string_view(text, ::strnlen(text, kMaxLength)));
  }

  std::size_t Length() const noexcept { return length_; }
  bool Empty() const noexcept { return length_ == 0; }
  const char* CStr() const noexcept { return chars_.data(); }
  std::string_view View() const noexcept { return {chars_.data(), length_}; }
  std::string Str() const { return std::string(View()); }
  char operator[](std::size_t i) const noexcept { return chars_[i]; }
  operator std::string_view() const noexcept { return View(); }  // NOLINT: implicit by design

  /// Appends as much of text as still fits in 255 characters.
  void Append(std::string_view text) noexcept {
    const std::size_t n = text.size() < kMaxLength - length_ ? text.size() : kMaxLength - length_;
    if (n != 0) std::memcpy(chars_.data() + length_, text.data(), n);
    length_ = static_cast<std::uint8_t>(length_ + n);
    chars_[length_] = '\0';
  }

  friend bool operator==(const ShortText& a, const ShortText& b) noexcept { return a.View() == b.View(); }

 private:
  void Assign(std::string_view text) noexcept {
    length_ = 0;
    chars_[0] = '\0';
    Append(text);
  }

  std::uint8_t length_ = 0;
  std::array<char, kMaxLength + 1> chars_;
};

}  // namespace wexo
