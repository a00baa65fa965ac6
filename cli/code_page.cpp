// Conversion between UTF-8 and Windows code pages through the C library's iconv.
#include "cli/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace wexo::cli {

namespace {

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

std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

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
  Converter converter(IconvName(codePage), "UTF-8");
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
  Converter converter("UTF-8", IconvName(codePage));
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
