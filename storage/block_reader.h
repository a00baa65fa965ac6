// The chunked block reader: exact byte counts of a block's plain data, every chunk verified first.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "platform/byte_file.h"
#include "storage/block_format.h"

namespace wexo {

/// The state of one reader; the caller provides and owns the storage (the loader's callers take
/// it from the heap), OpenBlockReader clears it.
struct ChunkedBlockReader {
  ByteFile* File;
  std::uint32_t InputLeft;  // block data bytes not yet read from the file
  std::uint8_t InBuf[ChunkSize];
  std::uint8_t OutBuf[ChunkSize];
  std::uint16_t OutPos;  // bytes of OutBuf handed to the caller
  z_stream Stream;
  bool Deflated;
  bool Ended;  // inflate reported the end of the zlib stream
};

/// Reads and checks the header at the file's position; the file then stands at the first chunk.
/// Raises EZlibDataError, EZlibInternalError, EOutOfMemory or EInOutError.
void OpenBlockReader(ByteFile& file, ChunkedBlockReader& reader);
/// Writes exactly count further plain bytes to destination, or raises as OpenBlockReader does.
void ReadFromBlock(ChunkedBlockReader& reader, void* destination, std::uint16_t count);
/// Ends the zlib stream of a deflated block, ignoring its result; neither closes the file nor
/// releases the storage.
void CloseBlockReader(ChunkedBlockReader& reader) noexcept;

}  // namespace wexo
