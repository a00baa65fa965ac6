// The streams the installer writer reads its large parts from and writes the installer to, with
// in-memory forms for the callers that hold everything in buffers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

#include "pack/bytes.h"

namespace wexo::pack {

/// A part read front to back, whose size is known before it is read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  /// Up to buffer.size() bytes into buffer; 0 only at the end. Raises on a read error.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
};

/// Where an installer goes: written front to back, with bytes already written patched in place.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Appends bytes. Raises on a write error.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  /// Overwrites bytes written before, from offset on. Raises on a write error.
  virtual void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  /// Appends what is left of source. A sink that can copy without a trip through memory (file to
  /// file) does so. Raises what Read and Write raise.
  virtual void CopyFrom(ByteSource& source) {
    Bytes piece(kCopyPiece);
    while (const std::size_t n = source.Read(piece)) Write(std::span(piece.data(), n));
  }

 protected:
  static constexpr std::size_t kCopyPiece = 1u << 20;
};

/// A source over bytes in memory, which must outlive it.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    if (n != 0) std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

/// A sink that collects everything in a buffer.
class BytesSink final : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override { AppendBytes(bytes_, bytes); }
  void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset)
      throw std::out_of_range("patch past the end of the written bytes");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  Bytes& Written() noexcept { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace wexo::pack
