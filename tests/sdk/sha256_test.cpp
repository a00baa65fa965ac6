// SHA-256: the library's own form and the system's (libcrypto here, BCrypt on Windows) agree with
// sha256sum at the lengths where padding changes shape, whatever pieces the bytes come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "platform/sha256_blocks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "wexo_sha256.h"

namespace {

std::string Hex(const unsigned char* digest) {
  std::string text;
  // Two hex digits and the NUL that snprintf adds. The zero padding keeps every byte two digits
  // wide, 0x0a as "0a", so 32 bytes always give 64 characters.
  char pair[3];
  for (std::size_t i = 0; i < 32; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  return text;
}

std::vector<std::uint8_t> Bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // A fixed seed makes the bytes the same on every run. It must not be zero: the shifts and XORs
  // below would then yield zero forever.
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

TEST(Sha256, BothFormsAgreeWithSha256sumAtEveryPaddingShapeAndInAnyPieces) {
  wexo::test::TempDir dir;
  // Padding adds one byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block exactly, while
  // 56 spills into a second. 119 and 120 repeat that edge one block later.
  for (const std::size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 65536 + 7}) {
    SCOPED_TRACE(size);
    const auto bytes = Bytes(size);
    const std::string file = dir.File("data");
    {
      FILE* out = std::fopen(file.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      if (size != 0) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, size, out), size);
      }
      // Closing flushes the buffered bytes, so sha256sum, started next, reads the whole file.
      std::fclose(out);
    }
    const auto result = wexo::test::RunProgram({"/usr/bin/sha256sum", file});
    ASSERT_EQ(result.status, 0) << result.err;
    // sha256sum prints the 64 digits first and the file name after them.
    const std::string expected = result.out.substr(0, 64);

    // size + 1 hands over the whole message in one call and keeps the step above zero for the
    // empty one. 777 is twelve blocks and 9 bytes, so a partial block is carried between calls.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{777}, size + 1}) {
      SCOPED_TRACE(piece);
      wexo_sha256 own;
      wexo_sha256_init(&own);
      wexo::Sha256 system;
      for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        wexo_sha256_update(&own, bytes.data() + at, n);
        system.Update(bytes.data() + at, n);
      }
      unsigned char digest[WEXO_SHA256_SIZE];
      ASSERT_EQ(wexo_sha256_final(&own, digest), 1);
      EXPECT_EQ(Hex(digest), expected);
      EXPECT_EQ(Hex(system.Final().data()), expected);
      // Final leaves the system's object ready for the next message.
      EXPECT_EQ(Hex(system.Final().data()),
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
  }
}

// The stub's own forms: on the SHA instructions (where this processor has them) and plain.
TEST(Sha256Blocks, BothFormsAgreeWithTheSystemAtEveryPaddingShapeAndInAnyPieces) {
  for (const bool plain : {true, false}) {
    // The plain pass comes first, so skipping this one still leaves a form tested.
    if (!plain && !wexo::ProcessorHasSha()) {
      std::fprintf(stderr, "this processor has no SHA instructions: only the plain form is checked\n");
      continue;
    }
    SCOPED_TRACE(plain ? "plain" : "instructions");
    // "abc": the standard's own example.
    wexo::Sha256Blocks abc(plain);
    abc.Update("abc", 3);
    EXPECT_EQ(abc.Final(), wexo::Sha256Of("abc", 3));
    for (const std::size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 65536 + 7}) {
      SCOPED_TRACE(size);
      const std::vector<std::uint8_t> bytes = Bytes(size);
      const wexo::Sha256Digest expected = wexo::Sha256Of(bytes.data(), bytes.size());
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}, size + 1}) {
        SCOPED_TRACE(piece);
        wexo::Sha256Blocks hash(plain);
        // For size 0 the loop makes no call, so Final is checked on an object that was never
        // updated.
        for (std::size_t at = 0; at < size; at += piece)
          hash.Update(bytes.data() + at, std::min(piece, size - at));
        EXPECT_EQ(hash.Final(), expected);
        // Final leaves it ready for the next message.
        hash.Update(bytes.data(), size);
        // The second message went in whole, so a tail or length left over from the first would
        // change this digest.
        EXPECT_EQ(hash.Final(), expected);
      }
    }
  }
}

}  // namespace
