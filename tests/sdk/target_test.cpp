// Where an entry goes on Windows, computed on the host: the long-form path below a folder in every
// form a folder comes in, refused where the long form would take a name the short one resolves,
// and the time and attribute values the system is handed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "wexo_names.h"
#include "wexo_target.h"

namespace wexo::test {
namespace {

std::u16string Path(const std::u16string& folder, const char* relative, wexo_error* error,
                    std::size_t* length) {
  std::u16string zeroTerminated = folder;
  const auto* units = reinterpret_cast<const std::uint16_t*>(zeroTerminated.c_str());
  *length = 99;
  wexo_error e = wexo_long_path_utf16(units, relative, nullptr, 0, length);
  if (*length == 0) {
    *error = e;
    return {};
  }
  std::u16string out(*length + 1, u'#');
  std::size_t again = 0;
  *error =
      wexo_long_path_utf16(units, relative, reinterpret_cast<std::uint16_t*>(out.data()), out.size(), &again);
  EXPECT_EQ(again, *length);
  EXPECT_EQ(out[*length], u'\0');
  out.resize(*length);
  return out;
}

// What a path shown to a user, or compared with a folder the registry names, leaves out: the long
// form's prefix in front of a drive, and nothing of any other form.
TEST(SdkTarget, OnlyADrivesLongFormPrefixIsLeftOutOfAPathShown) {
  const struct {
    std::u16string path;
    std::size_t prefix;
  } kCases[] = {
      {u"\\\\?\\C:\\Program Files\\a", 4},
      {u"//?/c:/a", 4},
      {u"C:\\Program Files", 0},
      {u"\\\\?\\UNC\\server\\share", 0},
      {u"\\\\server\\share", 0},
      {u"\\\\.\\C:\\x", 0},
      {u"\\\\?\\", 0},
      {u"\\\\?\\C:", 0},
      {u"", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(wexo_long_form_length(reinterpret_cast<const std::uint16_t*>(c.path.c_str()), c.path.size()),
              c.prefix)
        << std::string(c.path.begin(), c.path.end());
  }
}

TEST(SdkTarget, AnEntrysLongPathBelowEveryFormOfFolder) {
  const struct {
    std::u16string folder;
    const char* relative;
    std::u16string expected;
  } kCases[] = {
      {u"C:\\Program Files\\Sample", "bin\\tool.exe", u"\\\\?\\C:\\Program Files\\Sample\\bin\\tool.exe"},
      {u"c:/Users/me/AppData/", "a", u"\\\\?\\c:\\Users\\me\\AppData\\a"},
      {u"C:\\", "", u"\\\\?\\C:\\"},
      {u"C:\\", "readme.txt", u"\\\\?\\C:\\readme.txt"},
      {u"D:\\Apps", "", u"\\\\?\\D:\\Apps"},
      {u"\\\\server\\share\\apps", "x\\y", u"\\\\?\\UNC\\server\\share\\apps\\x\\y"},
      {u"//server/share", "", u"\\\\?\\UNC\\server\\share"},
      {u"\\\\?\\C:\\Program Files", "a", u"\\\\?\\C:\\Program Files\\a"},
      {u"\\\\?\\UNC\\server\\share\\", "a", u"\\\\?\\UNC\\server\\share\\a"},
      // UTF-8 of the manifest becomes UTF-16, outside the first plane as a surrogate pair.
      {u"C:\\Программы", "Программа\\файл.txt", u"\\\\?\\C:\\Программы\\Программа\\файл.txt"},
      {u"C:\\x", "\xF0\x9F\x98\x80.txt", u"\\\\?\\C:\\x\\\U0001F600.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.relative);
    wexo_error e;
    std::size_t length;
    EXPECT_EQ(Path(c.folder, c.relative, &e, &length), c.expected);
    EXPECT_EQ(e, WEXO_OK);
    EXPECT_EQ(length, c.expected.size());
  }
}

TEST(SdkTarget, WhatTheLongFormWouldTakeOtherwiseIsRefused) {
  const struct {
    const char* name;
    std::u16string folder;
    const char* relative;
  } kCases[] = {
      {"a relative folder", u"Program Files\\Sample", "a"},
      {"a rooted folder without a drive", u"\\Program Files", "a"},
      {"a drive without a separator", u"C:Sample", "a"},
      {"a drive alone", u"C:", "a"},
      {"no folder", u"", "a"},
      {"a device path", u"\\\\.\\pipe\\x", "a"},
      {"a share without its name", u"\\\\server", "a"},
      {"a share with an empty name", u"\\\\server\\\\share", "a"},
      {"a volume path", u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\", "a"},
      {"a step up in the folder", u"C:\\a\\..\\b", "a"},
      {"a dot in the folder", u"C:\\a\\.", "a"},
      {"a doubled separator", u"C:\\a\\\\b", "a"},
      {"a folder name ending in a dot", u"C:\\a.\\b", "a"},
      {"a share name ending in a blank", u"\\\\server\\share ", "a"},
      {"a step up in the entry", u"C:\\a", "..\\x"},
      {"a stream", u"C:\\a", "file.txt:evil"},
      {"a device name", u"C:\\a", "bin\\con.txt"},
      {"a trailing separator", u"C:\\a", "bin\\"},
      {"a forward slash in the entry", u"C:\\a", "bin/tool.exe"},
      {"not UTF-8", u"C:\\a", "\xC3("},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    wexo_error e;
    std::size_t length;
    Path(c.folder, c.relative, &e, &length);
    EXPECT_EQ(e, WEXO_ERROR_USAGE);
    EXPECT_EQ(length, 0u);
  }
}

TEST(SdkTarget, TheBufferAndTheLongFormsLimit) {
  const std::u16string folder = u"C:\\a";
  const auto* units = reinterpret_cast<const std::uint16_t*>(folder.c_str());
  std::size_t length = 0;
  // Too small by one (no room for the NUL): refused, out untouched, the length told.
  std::u16string out(12, u'#');  // \\?\C:\a\bcd
  EXPECT_EQ(wexo_long_path_utf16(units, "bcd", reinterpret_cast<std::uint16_t*>(out.data()), 12, &length),
            WEXO_ERROR_USAGE);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(out, std::u16string(12, u'#'));
  EXPECT_EQ(wexo_long_path_utf16(units, "bcd", nullptr, 5, &length), WEXO_ERROR_USAGE);
  EXPECT_EQ(wexo_long_path_utf16(nullptr, "bcd", nullptr, 0, &length), WEXO_ERROR_USAGE);

  // "\\?\C:\" and names of 200 units up to exactly the limit, then one unit more.
  std::u16string deep = u"C:";
  while (deep.size() + 4 + 201 <= WEXO_LONG_PATH_MAX) deep += u"\\" + std::u16string(200, u'n');
  const std::size_t rest = WEXO_LONG_PATH_MAX - (deep.size() + 4) - 1;
  const std::string last(rest, 'x');
  wexo_error e;
  EXPECT_EQ(Path(deep, last.c_str(), &e, &length).size(), std::size_t{WEXO_LONG_PATH_MAX});
  EXPECT_EQ(e, WEXO_OK);
  Path(deep + u"y", last.c_str(), &e, &length);
  EXPECT_EQ(e, WEXO_ERROR_USAGE);
  EXPECT_EQ(length, 0u);
}

TEST(SdkTarget, TimesAndAttributesAsTheSystemTakesThem) {
  const struct {
    std::uint32_t attributes, windows;
  } kAttributes[] = {
      {0, 0x80}, {WEXO_ATTRIBUTE_READONLY, 0x1}, {WEXO_ATTRIBUTE_HIDDEN, 0x2}, {0x3, 0x3}, {0x4, 0x80}};
  for (const auto& c : kAttributes)
    EXPECT_EQ(wexo_windows_attributes(c.attributes), c.windows) << c.attributes;

  wexo_entry e{};
  e.attributes = WEXO_ATTRIBUTE_READONLY;
  e.write_time = 134117966450000000ull;  // 2026-01-02 03:04:05 UTC
  wexo_basic_info info;
  std::memset(&info, 0x55, sizeof info);
  wexo_entry_basic_info(&e, &info);
  EXPECT_EQ(info.last_write_time, 134117966450000000);
  EXPECT_EQ(info.creation_time, 0);
  EXPECT_EQ(info.last_access_time, 0);
  EXPECT_EQ(info.change_time, 0);
  EXPECT_EQ(info.attributes, 0x1u);
  // Past what FILE_BASIC_INFO holds, -1 would mean "stop updating the time": left as it is instead.
  e.write_time = 0x8000000000000000ull;
  wexo_entry_basic_info(&e, &info);
  EXPECT_EQ(info.last_write_time, 0);

  std::uint32_t low = 0, high = 0;
  wexo_filetime_split(0x01DC7B9474400080ull, &low, &high);
  EXPECT_EQ(low, 0x74400080u);
  EXPECT_EQ(high, 0x01DC7B94u);

  const struct {
    std::uint64_t filetime;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
  } kTimes[] = {
      {116444736000000000ull, 0, 0},
      {116444736000000001ull, 0, 100},
      {116444735999999999ull, -1, 999999900},
      {116444735990000000ull, -1, 0},
      {134117966450000000ull, 1767323045, 0},
      {134117966451234567ull, 1767323045, 123456700},
      {0, -11644473600, 0},
      {std::numeric_limits<std::uint64_t>::max(), 1833029933770, 955161500},
  };
  for (const auto& c : kTimes) {
    std::int64_t seconds = 7;
    std::uint32_t nanoseconds = 7;
    wexo_filetime_to_unix(c.filetime, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, c.seconds) << c.filetime;
    EXPECT_EQ(nanoseconds, c.nanoseconds) << c.filetime;
  }
}

}  // namespace
}  // namespace wexo::test
