// Writes the installer the consumer project's program opens: our own writers, a tiny stub, a
// setup data tail of known bytes.
#include <cstdio>
#include <string>

#include "pack/installer_writer.h"
#include "pack/messages_file_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_consumer_installer OUT.exe\n", stderr);
    return 2;
  }
  using namespace wexo;
  pack::InstallerParts parts;
  parts.Stub = pack::Bytes(0x80, 0);
  parts.Stub[0] = 'M';
  parts.Stub[1] = 'Z';
  parts.SetupProgram = pack::Bytes(1000, 'P');
  pack::MessageTexts texts;
  for (std::size_t id = 0; id < texts.size(); ++id) texts[id] = "Message " + std::to_string(id);
  parts.MessagesFile = pack::WriteMessagesFile(texts);
  parts.Summary.Texts[0] = "Consumer Test";
  parts.SetupDataTail = {'t', 'a', 'i', 'l'};
  const pack::Bytes file = pack::WriteInstaller(parts);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
    return 1;
  return 0;
}
