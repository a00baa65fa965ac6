// The sample setup program: shows what a Wexo installer handed it on its command line and where
// its data lies in the installer. With a /LOG=FILE parameter (given to the installer, which passes
// its parameters on) it writes the same report to FILE and ends without a box.
//
// The installer starts it as: "<its own temporary name>" /KT2 <installer path> <messages offset>
// <setup data offset> <installation data offset> <the installer's own parameters>
// The installer path stands in quotation marks when it holds a blank.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct HandOff {
  std::string installer;
  long messagesOffset = 0;
  long setupDataOffset = 0;
  long diskDataOffset = 0;
  std::string parameters;  // the installer's own command tail
};

std::string_view AfterProgramName(std::string_view line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
    i = i == std::string_view::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}

// Reads one decimal number (with an optional minus) that ends at a blank or the end of the text.
bool ReadNumber(std::string_view& text, long& value) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digits || (i < text.size() && text[i] != ' ')) return false;
  value = std::stol(std::string(text.substr(0, i)));
  text.remove_prefix(i < text.size() ? i + 1 : i);
  return true;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The numbers and the installer's parameters behind the installer path.
bool ParseOffsets(std::string_view rest, HandOff& handOff) {
  if (!ReadNumber(rest, handOff.messagesOffset) || !ReadNumber(rest, handOff.setupDataOffset) ||
      !ReadNumber(rest, handOff.diskDataOffset)) {
    return false;
  }
  handOff.parameters = std::string(rest);
  return true;
}

// A path with blanks comes in quotation marks. Without them, the installer path is the shortest
// text after /KT2 that names a file and is followed by three numbers.
bool ParseHandOff(std::string_view tail, HandOff& handOff) {
  constexpr std::string_view kSwitch = "/KT2 ";
  if (tail.substr(0, kSwitch.size()) != kSwitch) return false;
  tail.remove_prefix(kSwitch.size());
  if (!tail.empty() && tail[0] == '"') {
    const std::size_t close = tail.find('"', 1);
    if (close == std::string_view::npos || tail.substr(close + 1, 1) != " ") return false;
    handOff.installer = std::string(tail.substr(1, close - 1));
    return ParseOffsets(tail.substr(close + 2), handOff);
  }
  for (std::size_t blank = tail.find(' '); blank != std::string_view::npos; blank = tail.find(' ', blank + 1)) {
    HandOff candidate;
    candidate.installer = std::string(tail.substr(0, blank));
    if (ParseOffsets(tail.substr(blank + 1), candidate) && IsFile(candidate.installer)) {
      handOff = candidate;
      return true;
    }
  }
  return false;
}

// The value of a /LOG= parameter, quoted or not.
std::string LogFile(std::string_view parameters) {
  for (std::size_t at = parameters.find("/LOG="); at != std::string_view::npos;
       at = parameters.find("/LOG=", at + 1)) {
    const bool quoted = at > 0 && parameters[at - 1] == '"';
    if (at > 0 && !quoted && parameters[at - 1] != ' ') continue;
    std::string_view value = parameters.substr(at + 5);
    const bool valueQuoted = !quoted && !value.empty() && value[0] == '"';
    if (valueQuoted) value.remove_prefix(1);
    const std::size_t end = value.find_first_of(quoted || valueQuoted ? "\"" : " \t");
    return std::string(value.substr(0, end));
  }
  return {};
}

// The first line of the installation data, as far as it is printable.
std::string DataPreview(const std::string& installer, long offset) {
  const HANDLE file = ::CreateFileA(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(the installer cannot be read)";
  char bytes[120];
  DWORD got = 0;
  LARGE_INTEGER at;
  at.QuadPart = offset;
  const bool read = ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::ReadFile(file, bytes, sizeof bytes, &got, nullptr);
  ::CloseHandle(file);
  if (!read) return "(the installation data cannot be read)";
  std::string preview;
  for (DWORD i = 0; i < got && bytes[i] != '\r' && bytes[i] != '\n'; ++i) {
    preview += std::isprint(static_cast<unsigned char>(bytes[i])) ? bytes[i] : '.';
  }
  return "\"" + preview + "\"";
}

std::string Report(const std::string& ownName, const HandOff& h) {
  return "Started as: " + ownName + "\r\n" +
         "Installer: " + h.installer + "\r\n" +
         "Messages at offset: " + std::to_string(h.messagesOffset) + "\r\n" +
         "Setup data at offset: " + std::to_string(h.setupDataOffset) + "\r\n" +
         "Installation data at offset: " + std::to_string(h.diskDataOffset) + "\r\n" +
         "Installation data begins: " + DataPreview(h.installer, h.diskDataOffset) + "\r\n" +
         "Installer's parameters: " + (h.parameters.empty() ? "(none)" : h.parameters) + "\r\n";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string_view line = ::GetCommandLineA();
  char ownName[MAX_PATH] = "";
  ::GetModuleFileNameA(nullptr, ownName, sizeof ownName);
  HandOff handOff;
  if (!ParseHandOff(AfterProgramName(line), handOff)) {
    ::MessageBoxA(nullptr, "This program is started by a Wexo installer.", "Sample setup", MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  const std::string report = Report(ownName, handOff);
  const std::string log = LogFile(handOff.parameters);
  if (log.empty()) {
    ::MessageBoxA(nullptr, report.c_str(), "Sample setup", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  FILE* out = std::fopen(log.c_str(), "wb");
  if (out == nullptr) return 2;
  std::fputs(report.c_str(), out);
  std::fclose(out);
  return 0;
}
