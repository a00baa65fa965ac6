// The layouts of the fuzz targets' inputs, decoded by the targets and encoded by the seed writer,
// so that both sides agree on one definition.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pack/block_writer.h"
#include "pack/bytes.h"

namespace wexo::fuzz {

/// How a target turns its data into the file the block reader sees. Raw hands the data over as the
/// block itself, so damage to headers and CRCs is explored; the wrapped modes make a sound block
/// of the data with our writer, so the mutations reach the format inside the block.
enum class BlockMode : std::uint8_t { kRaw = 0, kStored = 1, kDeflated = 2 };

inline BlockMode BlockModeOf(std::uint8_t byte) noexcept { return static_cast<BlockMode>(byte % 3); }

/// The file for the data: the data itself, or a stored or deflated block holding it.
inline pack::Bytes BlockFileFor(BlockMode mode, std::span<const std::uint8_t> data) {
  switch (mode) {
    case BlockMode::kStored:
      return pack::WriteChunkedBlock(data, pack::BlockKind::kStored);
    case BlockMode::kDeflated:
      return pack::WriteChunkedBlock(data, pack::BlockKind::kDeflated);
    case BlockMode::kRaw:
      break;
  }
  return pack::Bytes(data.begin(), data.end());
}

/// Block reader input: mode byte, request count byte, that many u16 request sizes, then the data.
struct BlockReaderInput {
  BlockMode mode = BlockMode::kRaw;
  std::vector<std::uint16_t> requests;
  pack::Bytes data;
};

inline BlockReaderInput DecodeBlockReaderInput(std::span<const std::uint8_t> input) {
  InputCursor in(input);
  BlockReaderInput decoded;
  decoded.mode = BlockModeOf(in.U8());
  const std::uint8_t count = in.U8();
  for (std::uint8_t i = 0; i < count; ++i) decoded.requests.push_back(in.U16());
  const auto rest = in.Rest();
  decoded.data.assign(rest.begin(), rest.end());
  return decoded;
}

inline pack::Bytes EncodeBlockReaderInput(const BlockReaderInput& input) {
  pack::Bytes out{static_cast<std::uint8_t>(input.mode), static_cast<std::uint8_t>(input.requests.size())};
  for (const std::uint16_t request : input.requests) pack::AppendU16(out, request);
  pack::AppendBytes(out, input.data);
  return out;
}

/// Counted record input: mode byte, the string count as a signed u16, the raw area's size byte,
/// then the data.
struct CountedRecordInput {
  BlockMode mode = BlockMode::kRaw;
  std::int16_t stringCount = 0;
  std::uint8_t rawSize = 0;
  pack::Bytes data;
};

inline CountedRecordInput DecodeCountedRecordInput(std::span<const std::uint8_t> input) {
  InputCursor in(input);
  CountedRecordInput decoded;
  decoded.mode = BlockModeOf(in.U8());
  decoded.stringCount = static_cast<std::int16_t>(in.U16());
  decoded.rawSize = in.U8();
  const auto rest = in.Rest();
  decoded.data.assign(rest.begin(), rest.end());
  return decoded;
}

inline pack::Bytes EncodeCountedRecordInput(const CountedRecordInput& input) {
  pack::Bytes out{static_cast<std::uint8_t>(input.mode)};
  pack::AppendU16(out, static_cast<std::uint16_t>(input.stringCount));
  out.push_back(input.rawSize);
  pack::AppendBytes(out, input.data);
  return out;
}

/// Messages file input: mode byte, then the data.
inline pack::Bytes EncodeMessagesFileInput(BlockMode mode, std::span<const std::uint8_t> data) {
  pack::Bytes out{static_cast<std::uint8_t>(mode)};
  pack::AppendBytes(out, data);
  return out;
}

/// Message format input: MaxLength as u16, an argument count byte, each argument as a length byte
/// and its bytes, a byte whose bit 0 says that a pattern is present, then the pattern (it ends at
/// its first NUL or with the input).
struct MessageFormatInput {
  std::uint16_t maxLength = 0;
  std::vector<std::string> arguments;
  bool patternPresent = true;
  std::string pattern;
};

/// More arguments than markers exist, so that marker codes past '9' are exercised too.
inline constexpr std::uint8_t kMaxFuzzArguments = 12;

inline MessageFormatInput DecodeMessageFormatInput(std::span<const std::uint8_t> input) {
  InputCursor in(input);
  MessageFormatInput decoded;
  decoded.maxLength = in.U16();
  const std::uint8_t count = in.U8() % (kMaxFuzzArguments + 1);
  for (std::uint8_t i = 0; i < count; ++i) {
    const auto bytes = in.Take(in.U8());
    decoded.arguments.emplace_back(bytes.begin(), bytes.end());
  }
  decoded.patternPresent = (in.U8() & 1) != 0;
  const auto rest = in.Rest();
  decoded.pattern.assign(rest.begin(), rest.end());
  return decoded;
}

inline pack::Bytes EncodeMessageFormatInput(const MessageFormatInput& input) {
  pack::Bytes out;
  pack::AppendU16(out, input.maxLength);
  out.push_back(static_cast<std::uint8_t>(input.arguments.size()));
  for (const auto& argument : input.arguments) {
    out.push_back(static_cast<std::uint8_t>(argument.size()));
    pack::AppendText(out, argument);
  }
  out.push_back(input.patternPresent ? 1 : 0);
  pack::AppendText(out, input.pattern);
  return out;
}

}  // namespace wexo::fuzz
