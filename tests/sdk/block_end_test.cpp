// The end of a chunked block as the library reads it: the read that reaches PlainSize checks the
// last chunk and the zlib stream's checksum before it hands anything out, a block that yields
// fewer bytes than its header says is refused, and a failed read hands out nothing.
#include <gtest/gtest.h>

#include <string>

#include "pack/counted_record_writer.h"
#include "sdk/sdk_fixture.h"
#include "storage/crc32.h"

namespace wexo::test {
namespace {

// The setup data block's plain data: the summary record of f, then a tail of tailSize bytes.
Bytes SetupPlain(const InstallerFixture& f, const Bytes& tail) {
  Bytes plain;
  pack::AppendCountedRecord(plain, f.parts.Summary.Texts, f.parts.Summary.Fixed);
  pack::AppendBytes(plain, tail);
  return plain;
}

// Bytes that deflate does not shrink, so that the packed size follows the tail's length.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 23);
  }
  return bytes;
}

// A tail whose deflated block's last chunk is a single byte, the last of the Adler-32; the tail's
// size is searched for, as it depends on how deflate frames the data.
struct OneByteLastChunk {
  InstallerFixture fixture;
  Bytes file;
  std::size_t tailSize = 0;
};

OneByteLastChunk MakeOneByteLastChunk() {
  OneByteLastChunk o;
  o.fixture.parts.SetupDataBlock = pack::BlockKind::kDeflated;
  for (std::size_t size = 8000; size < 8300; ++size) {
    const Bytes tail = Noise(size, 9);
    const Bytes stream = pack::DeflateStream(SetupPlain(o.fixture, tail));
    if (stream.size() % WEXO_CHUNK_SIZE != 1) continue;
    o.fixture.parts.SetupDataTail = tail;
    o.file = o.fixture.Build();
    o.tailSize = size;
    return o;
  }
  ADD_FAILURE() << "no tail gives a last chunk of one byte";
  return o;
}

wexo_installer* Open(const Bytes& file) {
  wexo_installer* w = nullptr;
  EXPECT_EQ(wexo_open_memory(file.data(), file.size(), &w), WEXO_OK);
  return w;
}

TEST(SdkBlockEnd, TheReadThatReachesPlainSizeChecksTheLastChunkAndTheChecksum) {
  const OneByteLastChunk o = MakeOneByteLastChunk();
  ASSERT_FALSE(o.file.empty());
  const PayloadIndex x = IndexOf(o.file);
  // The setup data block ends where the index begins: its last byte is the last chunk's only one.
  const std::size_t lastByte = static_cast<std::size_t>(MarkerOf(o.file).IndexOffset) - 1;
  const std::size_t lastCrc = lastByte - WEXO_CHUNK_CRC_SIZE;
  const std::size_t header = static_cast<std::size_t>(x.SetupDataOffset) + WEXO_SIGNATURE_SIZE;
  ASSERT_EQ(LoadU32LE(o.file.data() + header + WEXO_BLOCK_PACKED_SIZE) % WEXO_CHUNK_SIZE, 1u);

  Bytes crcFails = o.file;
  crcFails[lastByte] ^= 0x01;
  Bytes adlerFails = crcFails;  // the chunk's CRC made to match, so that only the Adler-32 is wrong
  StoreU32LE(adlerFails.data() + lastCrc, Crc32Of(adlerFails.data() + lastByte, 1));
  const struct {
    const char* name;
    const Bytes& file;
    const char* detail;
  } cases[] = {{"the last chunk fails its CRC", crcFails, "fails its CRC-32 check"},
               {"the zlib stream fails its Adler-32", adlerFails, "incorrect data check"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wexo_installer* w = Open(c.file);
    ASSERT_NE(w, nullptr);
    std::uint32_t tailSize = 0;
    ASSERT_EQ(wexo_setup_data_tail_size(w, &tailSize), WEXO_OK);
    ASSERT_EQ(tailSize, o.tailSize);
    Bytes tail(tailSize);
    std::size_t got = 12345;
    EXPECT_EQ(wexo_read_setup_data_tail(w, tail.data(), tail.size(), &got), WEXO_ERROR_SETUP_DATA);
    EXPECT_EQ(got, 0u) << "a failed read hands out bytes";
    EXPECT_NE(std::string(wexo_error_detail(w)).find(c.detail), std::string::npos) << wexo_error_detail(w);
    // The error sticks: a caller that reads on gets no further bytes.
    got = 12345;
    EXPECT_EQ(wexo_read_setup_data_tail(w, tail.data(), tail.size(), &got), WEXO_ERROR_SETUP_DATA);
    EXPECT_EQ(got, 0u);
    wexo_close(w);
  }

  // The sound file reads the same tail in one read of exactly its size, then reports its end.
  wexo_installer* w = Open(o.file);
  Bytes tail(o.tailSize);
  std::size_t got = 0;
  ASSERT_EQ(wexo_read_setup_data_tail(w, tail.data(), tail.size(), &got), WEXO_OK) << wexo_error_detail(w);
  EXPECT_EQ(got, o.tailSize);
  EXPECT_EQ(tail, o.fixture.parts.SetupDataTail);
  ASSERT_EQ(wexo_read_setup_data_tail(w, tail.data(), tail.size(), &got), WEXO_OK);
  EXPECT_EQ(got, 0u);
  wexo_close(w);
}

// Every CRC matches and the zlib stream is whole, but it ends before the PlainSize the header
// gives: the loader never notices (it reads only the summary record), the library refuses it.
TEST(SdkBlockEnd, ABlockThatYieldsLessThanItsPlainSizeIsRefused) {
  for (const std::size_t shortBy : {std::size_t{1}, std::size_t{5000}}) {
    SCOPED_TRACE(shortBy);
    InstallerFixture f;
    f.parts.SetupDataTail = PatternBytes(3000, 4);
    Bytes file = f.Build();
    const Bytes plain = SetupPlain(f, f.parts.SetupDataTail);
    const Bytes stream = pack::DeflateStream(plain);
    ReplaceSetupDataBlock(file, pack::WriteChunkedData(stream, static_cast<std::uint32_t>(stream.size()),
                                                       static_cast<std::uint32_t>(plain.size() + shortBy)));
    const ReadBack r = ReadFromMemory(file, 4096);
    EXPECT_EQ(r.error, WEXO_ERROR_SETUP_DATA);
    const std::string expected = "it holds " + std::to_string(plain.size()) +
                                 " plain bytes, its header says " + std::to_string(plain.size() + shortBy);
    EXPECT_NE(r.detail.find(expected), std::string::npos) << r.detail;
  }
}

// A read that fails anywhere hands out nothing, whatever it had copied before it met the fault.
TEST(SdkBlockEnd, AFailedReadOfAnyStreamGivesNoBytes) {
  InstallerFixture f;
  f.parts.SetupDataBlock = pack::BlockKind::kStored;
  f.parts.SetupDataTail = PatternBytes(10000, 6);
  Bytes file = f.Build();
  // The third chunk of the stored block is damaged; a read of the whole tail meets it midway.
  const std::size_t header = static_cast<std::size_t>(IndexOf(file).SetupDataOffset) + WEXO_SIGNATURE_SIZE;
  file[header + WEXO_BLOCK_HEADER_SIZE + 2 * (WEXO_CHUNK_CRC_SIZE + WEXO_CHUNK_SIZE) + 10] ^= 0x40;
  wexo_installer* w = Open(file);
  ASSERT_NE(w, nullptr);
  Bytes tail(f.parts.SetupDataTail.size());
  std::size_t got = 12345;
  EXPECT_EQ(wexo_read_setup_data_tail(w, tail.data(), tail.size(), &got), WEXO_ERROR_SETUP_DATA);
  EXPECT_EQ(got, 0u);
  got = 12345;
  EXPECT_EQ(wexo_read_installation_data(w, nullptr, 1, &got), WEXO_ERROR_USAGE);
  EXPECT_EQ(got, 0u);
  wexo_close(w);
}

}  // namespace
}  // namespace wexo::test
