// Conversion between UTF-8 and Windows code pages: through the C library's iconv on POSIX, through
// the system's own tables on Windows, behind one Converter with iconv's way of reporting.
#include "cli/code_page.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdio>
#include <vector>

namespace wexo::cli {

namespace {

// The length of the UTF-8 sequence at text[at], 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else
    return 0;
  if (text.size() - at < length) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::uint32_t CodePointAt(std::string_view text, std::size_t at, std::size_t length) noexcept {
  std::uint32_t code = static_cast<unsigned char>(text[at]) & (length == 1 ? 0x7F : 0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return code;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

#ifdef _WIN32
constexpr unsigned kUtf8 = CP_UTF8;

// A single-byte table maps its undefined bytes to the C1 control of the same number; iconv counts
// them as no character, and so does the tool wherever it runs.
bool IsUndefinedByte(unsigned codePage, std::uint32_t byte, std::uint32_t code) noexcept {
  const bool singleByte = codePage != 932 && codePage != 936 && codePage != 949 && codePage != 950;
  return singleByte && byte == code && code >= 0x80 && code <= 0x9F;
}

std::wstring Widen(std::string_view text, unsigned codePage, bool& ok) {
  ok = true;
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) {
    ok = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), n);
  return wide;
}

// The text in codePage, or false when a character has no place there.
bool Narrow(std::wstring_view wide, unsigned codePage, std::string& output) {
  if (wide.empty()) return true;
  const int length = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultFlag = codePage == kUtf8 ? nullptr : &usedDefault;
  const DWORD flags = codePage == kUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n =
      WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, usedDefaultFlag);
  if (n <= 0 || usedDefault) return false;
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), length, narrow.data(), n, nullptr, usedDefaultFlag);
  if (usedDefault) return false;
  output += narrow;
  return true;
}

// The conversions between UTF-8 and a code page, reporting as iconv does: the input offset of the
// first character that cannot be taken, or npos.
class Converter {
 public:
  Converter(unsigned to, unsigned from) : to_(to), from_(from) {
    if (!IsValidCodePage(to == kUtf8 ? from : to))
      throw ConversionError("the system cannot convert code page " + std::to_string(to == kUtf8 ? from : to));
  }

  std::size_t Convert(std::string_view input, std::string& output) {
    bool ok = false;
    const std::wstring wide = Widen(input, from_, ok);
    if (ok && Narrow(wide, to_, output) && !HasUndefined(input, wide)) return std::string_view::npos;
    // Piece by piece, to find where it fails: a character of UTF-8, or a byte or two of the code page.
    output.clear();
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t length = from_ == kUtf8 ? Utf8SequenceLength(input, at) : PieceLength(input, at);
      if (length == 0 || at + length > input.size()) return at;
      const std::string_view piece = input.substr(at, length);
      const std::wstring pieceWide = Widen(piece, from_, ok);
      if (!ok || HasUndefined(piece, pieceWide) || !Narrow(pieceWide, to_, output)) return at;
      at += length;
    }
    return input.size();
  }

 private:
  // The length of the code page's character at text[at]: two bytes behind a lead byte.
  std::size_t PieceLength(std::string_view text, std::size_t at) const noexcept {
    return IsDBCSLeadByteEx(from_, static_cast<BYTE>(text[at])) ? 2 : 1;
  }
  bool HasUndefined(std::string_view input, const std::wstring& wide) const noexcept {
    const unsigned codePage = from_ == kUtf8 ? to_ : from_;
    if (from_ != kUtf8) {
      for (std::size_t i = 0; i < input.size() && i < wide.size(); ++i)
        if (input.size() == wide.size() &&
            IsUndefinedByte(codePage, static_cast<unsigned char>(input[i]), wide[i]))
          return true;
      return false;
    }
    for (const wchar_t c : wide)
      if (IsUndefinedByte(codePage, c, c)) return true;
    return false;
  }

  unsigned to_, from_;
};

unsigned CodePageName(unsigned codePage) { return codePage; }
#else
constexpr const char* kUtf8 = "UTF-8";

// One conversion descriptor, closed on every way out.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(::iconv_open(to.c_str(), from.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw ConversionError("the C library cannot convert between " + from + " and " + to);
    }
  }
  ~Converter() { ::iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of input; on a failure returns the offset of the input that could not be taken.
  std::size_t Convert(std::string_view input, std::string& output) {
    std::vector<char> in(input.begin(), input.end());
    char* inPos = in.data();
    std::size_t inLeft = in.size();
    std::vector<char> buffer(4 * input.size() + 16);
    while (inLeft > 0) {
      char* outPos = buffer.data();
      std::size_t outLeft = buffer.size();
      const std::size_t r = ::iconv(cd_, &inPos, &inLeft, &outPos, &outLeft);
      const int error = errno;
      output.append(buffer.data(), outPos);
      if (r == kFailed && error != E2BIG) return static_cast<std::size_t>(inPos - in.data());
    }
    // Without input iconv hands out what a stateful code page still holds back, e.g. a base
    // character that waits for a combining mark.
    for (;;) {
      char* outPos = buffer.data();
      std::size_t outLeft = buffer.size();
      const std::size_t r = ::iconv(cd_, nullptr, nullptr, &outPos, &outLeft);
      const int error = errno;
      output.append(buffer.data(), outPos);
      if (r != kFailed) return std::string_view::npos;
      if (error != E2BIG) return in.size();
    }
  }

 private:
  static constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
  iconv_t cd_;
};

std::string CodePageName(unsigned codePage) { return "CP" + std::to_string(codePage); }
#endif

}  // namespace

bool IsSupportedCodePage(unsigned codePage) noexcept {
  return codePage == 874 || (codePage >= 1250 && codePage <= 1258) || codePage == 932 || codePage == 936 ||
         codePage == 949 || codePage == 950;
}

std::size_t FindInvalidUtf8(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage) {
  const std::size_t invalid = FindInvalidUtf8(utf8);
  if (invalid != std::string_view::npos) {
    throw ConversionError("the byte 0x" + Hex(static_cast<unsigned char>(utf8[invalid]), 2) +
                          " is not valid UTF-8");
  }
  Converter converter(CodePageName(codePage), kUtf8);
  std::string output;
  const std::size_t failed = converter.Convert(utf8, output);
  if (failed >= utf8.size() && failed != std::string_view::npos) {
    throw ConversionError("the end of the text cannot be written in code page " + std::to_string(codePage));
  }
  if (failed != std::string_view::npos) {
    const std::size_t length = Utf8SequenceLength(utf8, failed);
    const std::uint32_t code = CodePointAt(utf8, failed, length);
    std::string shown =
        code >= 0x20 && code != 0x7F ? " '" + std::string(utf8.substr(failed, length)) + "'" : "";
    throw ConversionError("the character U+" + Hex(code, 4) + shown + " cannot be written in code page " +
                          std::to_string(codePage));
  }
  return output;
}

std::string CodePageToUtf8(std::string_view text, unsigned codePage) {
  Converter converter(kUtf8, CodePageName(codePage));
  std::string output;
  const std::size_t failed = converter.Convert(text, output);
  if (failed >= text.size() && failed != std::string_view::npos) {
    throw ConversionError("the text ends inside a character of code page " + std::to_string(codePage));
  }
  if (failed != std::string_view::npos) {
    throw ConversionError("the byte 0x" + Hex(static_cast<unsigned char>(text[failed]), 2) +
                          " at text offset " + std::to_string(failed) + " has no character in code page " +
                          std::to_string(codePage));
  }
  return output;
}

std::string CodePageToUtf8ForDisplay(std::string_view text, unsigned codePage) {
  try {
    return CodePageToUtf8(text, codePage);
  } catch (const ConversionError&) {
    std::string shown;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      shown += byte < 0x80 ? std::string(1, c) : "\\x" + Hex(byte, 2);
    }
    return shown;
  }
}

}  // namespace wexo::cli
