// What a run makes on disk, and the two rules that guard it on every platform: nothing is started
// beside anything the run did not make, and nothing is deleted that the run did not make.
#pragma once

#include <string>

#include "platform/byte_file.h"

namespace wexo {

/// Makes the private directory and the temporary file in it (see MakePrivateDirectory and
/// CreatePrivateFile); false when either is refused. Whatever it made is removed by
/// RemoveRunFiles, which the run clean-up calls on every way out, a raise included.
bool MakeTempFile(std::string& name, ByteFile& file);
/// True when the private directory holds program and nothing else. A planted DLL beside it would
/// be loaded first by its imports; on Windows the access list keeps others out, this catches what
/// got in before. A directory that cannot be listed counts as not alone.
bool AloneInPrivateDirectory(const std::string& program);
/// Deletes the temporary file, but only through the run's own handle to it (a file the run no
/// longer holds cannot be proved its own, and stays), then the private directory. Never raises.
void RemoveRunFiles(const std::string& name, ByteFile& file) noexcept;

}  // namespace wexo
