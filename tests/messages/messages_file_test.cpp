// Tests of loading the message table from messages files written by our writers and then damaged.
#include "messages/messages_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <typeinfo>

#include "messages/message_table.h"
#include "messages/messages_file_format.h"
#include "messages/messages_fixture.h"
#include "platform/errors.h"
#include "platform/host/fault_injection.h"
#include "storage/block_format.h"
#include "storage/crc32.h"
#include "storage/zlib_errors.h"
#include "support/expect_raises.h"

namespace wexo {
namespace {

using pack::BlockKind;
using pack::Bytes;
using Edit = std::function<void(Bytes&)>;

// Places of header fields in the messages file before it is cut into chunks. Edits of the finished
// block go by ChunkData instead, since the block header and chunk CRCs shift the bytes.
constexpr std::size_t kCountAt = kMessageFileHeaderOffset;
constexpr std::size_t kTotalSizeAt = kMessageFileHeaderOffset + 4;
constexpr std::size_t kTotalSizeNotAt = kMessageFileHeaderOffset + 8;
constexpr std::size_t kTextGapAt = kMessageFileHeaderOffset + 12;
constexpr std::size_t kReservedAt = kMessageFileHeaderOffset + 16;
// The first data byte of chunk n (from 0) of a block.
constexpr std::size_t ChunkData(std::size_t n) {
  // A chunk's CRC stands right before its data, so ChunkData(n) - kChunkCrcSize is the CRC's first
  // byte and ChunkData(n) - 1 its last. For n = 1 the sum skips the block header, chunk 0 with its
  // CRC, and chunk 1's own CRC.
  return kBlockHeaderSize + n * (kChunkCrcSize + ChunkSize) + kChunkCrcSize;
}
const std::string kTooLarge = "Internal error: Messages file is too large";

// Stores a matching complement with the size, so that a wrong size gets past the complement check
// and is judged for itself: -1 goes in with 0 beside it.
void PutTotalSize(Bytes& file, std::int32_t size) {
  StoreI32LE(&file[kTotalSizeAt], size);
  StoreI32LE(&file[kTotalSizeNotAt], ~size);
}
std::uint16_t EntrySize(const Bytes& file, std::size_t id) {
  return LoadU16LE(&file[kEntrySizesOffset + 2 * id]);
}
void PutEntrySize(Bytes& file, std::size_t id, std::uint16_t size) {
  StoreU16LE(&file[kEntrySizesOffset + 2 * id], size);
}
// Adds the gap and the sizes of the entries before id. The sizes are read from the file as it
// stands, so an edited size moves the texts behind it. With no gap, text 1 starts 8 bytes in:
// "Text 0" and its NUL take 7 bytes, filled to 8.
std::size_t TextStart(const Bytes& file, std::size_t id) {
  std::size_t at = kTextsOffset + LoadU32LE(&file[kTextGapAt]);
  for (std::size_t i = 0; i < id; ++i) at += EntrySize(file, i);
  return at;
}

// A deflated block whose zlib stream has no bytes at all.
Bytes EmptyDeflatedBlock() {
  BlockHeader header;
  // The header carries a matching CRC, so the header check passes and the failure comes from zlib,
  // which finds no input.
  header.HeaderCrc = HeaderCrcOf(EncodeBlockHeader(header));
  const auto bytes = EncodeBlockHeader(header);
  return Bytes(bytes.begin(), bytes.end());
}

class MessagesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A table left loaded by an earlier test would count into live_ and then be gone at the end,
    // so it is released before the count is taken.
    FreeMessageTable();
    live_ = host::LiveAllocations();
  }
  void TearDown() override {
    FreeMessageTable();
    host::ResetFaults();
    EXPECT_EQ(host::LiveAllocations(), live_);
    EXPECT_EQ(host::OpenByteFiles(), 0);
  }

  // The messages file of the sample texts, edited, put in a block of kind, the block edited.
  std::string WriteFile(BlockKind kind, std::uint32_t gap, const Edit& editFile, const Edit& editBlock) {
    Bytes file = pack::WriteMessagesFile(texts_, gap);
    // Edited before the block is made, so the chunk CRCs match the damaged file and the checks on
    // its contents must find the damage. editBlock runs after the CRCs are in, so a byte it
    // changes no longer agrees with them. An empty Edit is skipped, as calling one would throw.
    if (editFile) editFile(file);
    Bytes block = pack::WriteChunkedBlock(file, kind);
    if (editBlock) editBlock(block);
    return test::WriteBlockFile(dir_, block);
  }

  test::TempDir dir_;
  const pack::MessageTexts texts_ = test::SampleTexts();
  // Uses texts_, so it must stay declared after it: members are initialized in the order of
  // declaration.
  const std::uint32_t plainSize_ = static_cast<std::uint32_t>(pack::WriteMessagesFile(texts_).size());
  std::int64_t live_ = 0;
};

TEST_F(MessagesFileTest, LoadsEveryTextIntoOneBuffer) {
  const std::uint32_t largestGap = kMaxMessagesFileSize - plainSize_;
  const struct {
    const char* name;
    BlockKind kind;
    std::uint32_t gap;
    Edit file = nullptr;
    Edit block = nullptr;
  } kCases[] = {
      {"stored", BlockKind::kStored, 0},
      {"deflated", BlockKind::kDeflated, 0},
      {"gap of junk", BlockKind::kDeflated, 13,
       [](Bytes& f) { std::fill_n(&f[kTextsOffset], 13, std::uint8_t{0xEE}); }},
      {"reserved set", BlockKind::kStored, 0,
       [](Bytes& f) { std::fill_n(&f[kReservedAt], 8, std::uint8_t{0xA5}); }},
      {"fill after each NUL not zero", BlockKind::kStored, 0,
       [](Bytes& f) {
         for (std::size_t id = 0; id < MessageCount; ++id) {
           const std::size_t start = TextStart(f, id);
           // Fills from behind the NUL to the end of the entry. "Text 0" has 6 characters in 8
           // bytes, so one byte becomes 'Z'; "Text 1+" has 7 and leaves none. The load must still
           // take the file.
           std::fill(&f[start] + ::strlen(reinterpret_cast<const char*>(&f[start])) + 1,
                     &f[start] + EntrySize(f, id), std::uint8_t{'Z'});
         }
       }},
      {"largest size", BlockKind::kDeflated, largestGap},
      // The block holds more than the file. The header pass reads chunks 0 and 1 (a read takes
      // the next chunk once the last is used up) and the whole-file pass chunk 0; chunk 2 is
      // never read, so its damage is not seen.
      {"block beyond the size unread", BlockKind::kStored, 0,
       [](Bytes& f) { f.resize(f.size() + 9000, 'J'); },
       [](Bytes& b) { b[ChunkData(2) - kChunkCrcSize] ^= 0x01; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadMessageTable(ShortText(WriteFile(c.kind, c.gap, c.file, c.block)), test::kBlockOffset);
    const MessageTable& table = TheMessageTable();
    ASSERT_NE(table.Buffer, nullptr);
    EXPECT_EQ(table.BufferSize, plainSize_ + c.gap);
    const char* const begin = reinterpret_cast<const char*>(table.Buffer);
    const char* const end = begin + table.BufferSize;
    for (std::size_t id = 0; id < MessageCount; ++id) {
      const char* text = MessageText(static_cast<MessageId>(id));
      ASSERT_TRUE(text >= begin && text < end) << id;
      EXPECT_EQ(std::string(text), texts_[id]) << id;
    }
    // The last text, with its NUL and fill, ends exactly at the file's size.
    EXPECT_EQ(MessageText(MessageCount - 1) + (texts_.back().size() + 4) / 4 * 4, end);
    // The table stays loaded from case to case, so a count of one also shows that the load
    // released the buffer of the case before.
    EXPECT_EQ(host::LiveAllocations(), live_ + 1);
  }
}

TEST_F(MessagesFileTest, EveryFailureLeavesTheTableEmpty) {
  const std::string damaged = kBuiltInDamagedText;
  const std::int32_t size = static_cast<std::int32_t>(plainSize_);
  // Count 148 + 65536 keeps 148 in its low 16 bits, so a comparison cut to 16 bits would let it
  // through. The gap 0xFFFFFFFF added to kTextsOffset in 32 bits would come out as kTextsOffset -
  // 1, which looks like a place inside the file.
  const struct {
    const char* name;
    const std::type_info& kind;
    // A literal such as "I/O error 30" becomes a temporary string bound to this reference; the
    // brace initialization keeps it alive as long as the array.
    const std::string& text;
    Edit file = nullptr;
    Edit block = nullptr;
    BlockKind blockKind = BlockKind::kStored;
    std::uint32_t gap = 0;
    std::int32_t offset = test::kBlockOffset;
    std::int64_t failingRead = 0;  // the n-th read of the load fails
    bool closeFails = false;
  } kCases[] = {
      {"signature's last byte", typeid(Exception), damaged, [](Bytes& f) { f[11] = 0x1B; }},
      {"count 149", typeid(Exception), damaged, [](Bytes& f) { StoreU32LE(&f[kCountAt], 149); }},
      {"count 148 + 65536", typeid(Exception), damaged,
       [](Bytes& f) { StoreU32LE(&f[kCountAt], 148 + 65536); }},
      {"size complement", typeid(Exception), damaged, [](Bytes& f) { f[kTotalSizeNotAt] ^= 0x01; }},
      {"size negative", typeid(Exception), damaged, [](Bytes& f) { PutTotalSize(f, -1); }},
      {"size below the entry sizes", typeid(Exception), damaged, [](Bytes& f) { PutTotalSize(f, 331); }},
      {"gap that wraps 32 bits", typeid(Exception), damaged,
       [](Bytes& f) { StoreU32LE(&f[kTextGapAt], 0xFFFFFFFF); }},
      {"gap past the size", typeid(Exception), damaged,
       [size](Bytes& f) { StoreU32LE(&f[kTextGapAt], static_cast<std::uint32_t>(size) - kTextsOffset + 1); }},
      {"gap leaving no room for texts", typeid(Exception), damaged,
       [size](Bytes& f) { StoreU32LE(&f[kTextGapAt], static_cast<std::uint32_t>(size) - kTextsOffset); }},
      {"size short of the last entry", typeid(Exception), damaged,
       [size](Bytes& f) { PutTotalSize(f, size - 1); }},
      {"last entry past the size", typeid(Exception), damaged,
       [](Bytes& f) { PutEntrySize(f, 147, static_cast<std::uint16_t>(EntrySize(f, 147) + 4)); }},
      {"entry of 65535 bytes", typeid(Exception), damaged, [](Bytes& f) { PutEntrySize(f, 0, 0xFFFF); }},
      {"text without its NUL", typeid(Exception), damaged,
       [](Bytes& f) {  // "Text 0" loses its NUL and fill to the next entry
         // Entry 0 is cut from 8 bytes to the 6 characters of its text and entry 1 grows from 8 to
         // 10. The sum stays 16, so the entries still end at the file's size and the missing NUL
         // is the one thing wrong.
         PutEntrySize(f, 0, 6);
         PutEntrySize(f, 1, static_cast<std::uint16_t>(EntrySize(f, 1) + 2));
       }},
      {"empty entry", typeid(Exception), damaged,
       [](Bytes& f) {
         // Entry 1 must take over the bytes first, 8 + 8 = 16, while entry 0's size can still be
         // read. With entry 0 zeroed before that, the entries would end 8 bytes short of the
         // file's size, a different failure.
         PutEntrySize(f, 1, static_cast<std::uint16_t>(EntrySize(f, 1) + EntrySize(f, 0)));
         PutEntrySize(f, 0, 0);
       }},
      {"block header crc", typeid(Exception), damaged, nullptr, [](Bytes& b) { b[0] ^= 0x01; }},
      {"chunk crc", typeid(Exception), damaged, nullptr, [](Bytes& b) { b[ChunkData(0) - 1] ^= 0x80; }},
      {"deflated chunk data", typeid(Exception), damaged, nullptr,
       [](Bytes& b) { b[ChunkData(0) + 5] ^= 0x01; }, BlockKind::kDeflated},
      // The header pass reads chunks 0 and 1 only; the whole-file pass meets the damage in chunk 2.
      {"third chunk, seen by the second pass only", typeid(Exception), damaged, nullptr,
       [](Bytes& b) { b[ChunkData(2) + 10] ^= 0x01; }, BlockKind::kStored, 9000},
      {"file ends inside the block", typeid(Exception), damaged, nullptr, [](Bytes& b) { b.pop_back(); }},
      {"stored data short of the size", typeid(Exception), damaged, [](Bytes& f) { f.resize(f.size() - 4); }},
      {"deflated data short of the size", typeid(Exception), damaged,
       [](Bytes& f) { f.resize(f.size() - 4); }, nullptr, BlockKind::kDeflated},
      {"size 65529", typeid(Exception), kTooLarge, nullptr, nullptr, BlockKind::kDeflated,
       static_cast<std::uint32_t>(kMaxMessagesFileSize + 1 - size)},
      {"size 2^31 - 1", typeid(Exception), kTooLarge,
       [](Bytes& f) { PutTotalSize(f, std::numeric_limits<std::int32_t>::max()); }},
      {"deflated block without data", typeid(EZlibInternalError), "zlib: Internal error. Code -5", nullptr,
       [](Bytes& b) { b = EmptyDeflatedBlock(); }},
      {"seek before the file's start", typeid(EInOutError), "I/O error 131", nullptr, nullptr,
       BlockKind::kStored, 0, -1},
      {"read fails", typeid(EInOutError), "I/O error 30", nullptr, nullptr, BlockKind::kStored, 0,
       test::kBlockOffset, 1},
      // The table was filled by then, and is emptied again.
      {"close fails", typeid(EInOutError), "I/O error 30", nullptr, nullptr, BlockKind::kStored, 0,
       test::kBlockOffset, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::LoadTexts(dir_, texts_);  // a loaded table that the failed load must empty
    // Must follow the good load: both write setup.exe in dir_, and in the other order the sound
    // file would replace the damaged one.
    const std::string path = WriteFile(c.blockKind, c.gap, c.file, c.block);
    // Faults are set after the good load and the writing of the file, so that they meet the load
    // under test.
    if (c.failingRead != 0) host::InjectReadFault(c.failingRead, host::IoFault::kFail);
    if (c.closeFails) host::InjectCloseFault(1);
    try {
      LoadMessageTable(ShortText(path), c.offset);
      ADD_FAILURE() << "the load went through";
    } catch (const Exception& e) {
      // Compares the thrown object's own type, so an EInOutError does not pass where a plain
      // Exception is expected, though the catch takes both.
      EXPECT_EQ(typeid(e), c.kind) << typeid(e).name();
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    // If the load ended without meeting its fault, the fault would otherwise hit the good load of
    // the next case.
    host::ResetFaults();
    EXPECT_TRUE(test::TableIsEmpty());
    EXPECT_EQ(host::LiveAllocations(), live_);
    EXPECT_EQ(host::OpenByteFiles(), 0);
  }
}

TEST_F(MessagesFileTest, MissingFileNamesItsPath) {
  std::filesystem::create_directory(dir_.File("folder.exe"));
  test::WriteBlockFile(dir_, pack::WriteChunkedBlock(pack::WriteMessagesFile(texts_), BlockKind::kStored));
  // The hidden file holds a sound block and folder.exe exists as a directory, so being there is
  // not enough: both must be reported missing, like absent.exe.
  std::filesystem::rename(dir_.File("setup.exe"), dir_.File(".hidden.exe"));
  for (const char* name : {"absent.exe", "folder.exe", ".hidden.exe"}) {
    SCOPED_TRACE(name);
    test::LoadTexts(dir_, texts_);
    const std::string path = dir_.File(name);
    test::ExpectRaises<Exception>(
        [&] { LoadMessageTable(ShortText(path), test::kBlockOffset); },
        "Messages file \"" + path +
            "\" is missing. Please correct the problem or obtain a new copy of the program.");
    EXPECT_TRUE(test::TableIsEmpty());
  }
}

// Every allocation the load makes is refused in turn: each refusal ends in "Out of memory" with
// the file closed, the table empty and every block released.
TEST_F(MessagesFileTest, EveryRefusedAllocationReleasesWhatItHeld) {
  for (const BlockKind kind : {BlockKind::kStored, BlockKind::kDeflated}) {
    SCOPED_TRACE(kind == BlockKind::kStored ? "stored" : "deflated");
    const std::string path = WriteFile(kind, 0, nullptr, nullptr);
    int refused = 0;
    // refused ends as the number of allocations a full load makes. If that is 2, the passes with 0
    // and 1 refuse the first and the second; the pass with 2 would refuse a third that does not
    // come, so the load succeeds and the break keeps refused at 2.
    for (;; ++refused) {
      host::RefuseAllocation(refused + 1);
      try {
        LoadMessageTable(ShortText(path), test::kBlockOffset);
        break;
      } catch (const EOutOfMemory& e) {
        EXPECT_EQ(std::string(e.what()), "Out of memory");
      }
      EXPECT_TRUE(test::TableIsEmpty());
      EXPECT_EQ(host::LiveAllocations(), live_);
      EXPECT_EQ(host::OpenByteFiles(), 0);
      ASSERT_LT(refused, 100) << "the load never got through";
    }
    // Takes back the refusal that was not used up, which could otherwise strike a later
    // allocation.
    host::RefuseAllocation(0);
    // The reader state and the buffer at least; a deflated block adds zlib's own.
    EXPECT_GE(refused, kind == BlockKind::kStored ? 2 : 4);
    EXPECT_STREQ(MessageText(0), texts_[0].c_str());
    FreeMessageTable();
  }
}

// The walk both readers make (the loader, and the setup program's reader in sdk/): where it stops,
// and the bytes behind the last entry, which it reports rather than refuses, since only the
// setup program's reader refuses them.
TEST(MessagesEntryWalk, StopsAtTheFirstFaultAndReportsBytesBehindTheLastEntry) {
  const Bytes good = pack::WriteMessagesFile(test::SampleTexts());
  Bytes behind = good;
  behind.insert(behind.end(), 4, 0);
  Bytes pastEnd = good;
  // "Text 147+++" with its NUL takes exactly 12 bytes, so a size of 13 reaches one byte past the
  // file.
  PutEntrySize(pastEnd, 147, static_cast<std::uint16_t>(EntrySize(good, 147) + 1));
  Bytes noNul = good;
  std::fill_n(noNul.begin() + static_cast<std::ptrdiff_t>(TextStart(good, 5)), EntrySize(good, 5), 'x');
  const struct {
    const char* name;
    const Bytes& file;
    std::uint32_t gap;
    EntryFault fault;
    std::size_t id;
    std::uint16_t entrySize;
    std::uint64_t bytesBehind;
  } cases[] = {
      {"sound", good, 0, EntryFault::kNone, 0, 0, 0},
      {"four bytes behind the last entry", behind, 0, EntryFault::kNone, 0, 0, 4},
      {"the last entry one byte past the end", pastEnd, 0, EntryFault::kEntryPastEnd, 147,
       static_cast<std::uint16_t>(EntrySize(good, 147) + 1), 0},
      {"entry 5 without its NUL", noNul, 0, EntryFault::kNoNul, 5, EntrySize(good, 5), 0},
      {"a gap past the end", good, static_cast<std::uint32_t>(good.size()), EntryFault::kTextsPastEnd, 0, 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t visited = 0;
    const MessageEntriesWalk walk = WalkMessageEntries(c.file, c.gap, [&](std::size_t id, auto entry) {
      EXPECT_EQ(id, visited++);
      // The entry is a view into the file, not a copy. TextStart goes by the gap stored in the
      // file, while the walk is given c.gap; they differ in the last case alone, where no entry is
      // visited.
      EXPECT_EQ(entry.data(), c.file.data() + TextStart(c.file, id));
    });
    EXPECT_EQ(walk.Fault, c.fault);
    EXPECT_EQ(walk.Id, c.id);
    EXPECT_EQ(walk.EntrySize, c.entrySize);
    EXPECT_EQ(walk.BytesBehind, c.bytesBehind);
    if (c.fault == EntryFault::kNone) {
      EXPECT_EQ(visited, MessageCount);
      EXPECT_EQ(walk.End, good.size());
    } else {
      // An entry is checked before it is handed over: a fault at entry 5 means calls for 0 to 4,
      // which makes 5.
      EXPECT_EQ(visited, c.fault == EntryFault::kTextsPastEnd ? 0 : c.id);
    }
  }
}

}  // namespace
}  // namespace wexo
