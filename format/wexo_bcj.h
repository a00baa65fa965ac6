/* The x86 branch filter a run of executables goes through before its codec (WEXO_RUN_CODEC_*_X86):
 * the relative targets of CALL (E8) and JMP (E9) become absolute, so that calls of one function
 * from many places give the same bytes. C99; the writer and every reader apply this one copy. */
#ifndef WEXO_BCJ_H
#define WEXO_BCJ_H

#include <stddef.h>
#include <stdint.h>

/* Converts the branches in b[0..n) in place, b[0] being byte position of the run (modulo 2^32);
 * encode 1 for the writer, 0 for a reader. Returns how many bytes are final: the rest (at most 4)
 * may start a branch whose operand lies beyond n, and goes again in front of the next bytes, or
 * stays as it is at the run's end.
 *
 * Only an operand whose top byte is 0x00 or 0xFF (a target within 16 MiB) is converted, and the
 * result is kept to 25 bits sign-extended, so its top byte is again 0x00 or 0xFF. The four bytes
 * behind every E8 or E9 are passed over, converted or not: so no conversion ever touches a byte
 * another choice looks at, the reader sees the same opcodes and top bytes at the same places as
 * the writer did, makes the same choices, and undoes each conversion exactly. */
static inline size_t wexo_bcj_x86(uint8_t* b, size_t n, uint32_t position, int encode) {
  size_t i = 0;
  while (n >= 5 && i <= n - 5) {
    if ((b[i] & 0xFEu) != 0xE8u) {
      ++i;
      continue;
    }
    if (b[i + 4] == 0x00u || b[i + 4] == 0xFFu) {
      uint32_t v =
          (uint32_t)b[i + 1] | (uint32_t)b[i + 2] << 8 | (uint32_t)b[i + 3] << 16 | (uint32_t)b[i + 4] << 24;
      const uint32_t next = position + (uint32_t)i + 5u; /* a branch's target counts from its end */
      v = encode ? v + next : v - next;
      v &= 0x01FFFFFFu;
      if (v & 0x01000000u) v |= 0xFE000000u;
      b[i + 1] = (uint8_t)v;
      b[i + 2] = (uint8_t)(v >> 8);
      b[i + 3] = (uint8_t)(v >> 16);
      b[i + 4] = (uint8_t)(v >> 24);
    }
    i += 5;
  }
  return i;
}

/* A stretch of a run's bytes the filter applies to (an executable's code), from the run's start. In
 * codecs WEXO_RUN_CODEC_ZSTD_X86 and _LZMA2_X86 the stream is preceded by a u32 count and that many ranges,
 * each a u32 offset and a u32 size, in rising order, none overlapping the next, all within the run. */
typedef struct wexo_bcj_range {
  uint32_t offset, size;
} wexo_bcj_range;
#define WEXO_BCJ_RANGE_SIZE 8
#define WEXO_BCJ_RANGE_MAX 0x100000 /* ranges in one run */

/* Filters b[0..n), the run's bytes from offset at, within the ranges r[*next..count) (*next moves
 * past those done). end 1: b holds the run's last bytes. Returns how many bytes are final; the rest
 * (at most 4, inside a range) goes again in front of the next bytes. The writer and a reader cut
 * the run differently, and each range is filtered as one stream all the same. */
static inline size_t wexo_bcj_x86_ranges(uint8_t* b, size_t n, uint32_t at, const wexo_bcj_range* r,
                                         size_t count, size_t* next, int encode, int end) {
  size_t done = 0;
  while (done < n) {
    const uint32_t pos = at + (uint32_t)done;
    while (*next < count && r[*next].offset + r[*next].size <= pos) ++*next;
    if (*next == count) return n;
    const uint32_t start = r[*next].offset, stop = start + r[*next].size;
    if (pos < start) {
      done += start - pos < n - done ? start - pos : n - done;
      continue;
    }
    const size_t avail = stop - pos < n - done ? stop - pos : n - done;
    /* Positions count from the range's start: the same code at the same place of its section
     * gives the same bytes in every executable of the run. */
    const size_t final = wexo_bcj_x86(b + done, avail, pos - start, encode);
    if (pos + avail == stop || end) {
      done += avail; /* the range's last bytes that start no whole branch stay as they are */
      continue;
    }
    return done + final;
  }
  return done;
}

/* Whether a file's first bytes are a PE image for x86 or x64 (by content, not by name): "MZ", the
 * new header's offset at 0x3C, "PE\0\0" there and the machine i386 (0x14C) or AMD64 (0x8664). */
static inline int wexo_is_x86_image(const uint8_t* b, size_t n) {
  if (n < 0x40 || b[0] != 'M' || b[1] != 'Z') return 0;
  const uint32_t pe =
      (uint32_t)b[0x3C] | (uint32_t)b[0x3D] << 8 | (uint32_t)b[0x3E] << 16 | (uint32_t)b[0x3F] << 24;
  if (pe > n || n - pe < 6) return 0;
  if (b[pe] != 'P' || b[pe + 1] != 'E' || b[pe + 2] != 0 || b[pe + 3] != 0) return 0;
  const unsigned machine = (unsigned)b[pe + 4] | (unsigned)b[pe + 5] << 8;
  return machine == 0x14Cu || machine == 0x8664u;
}

#endif /* WEXO_BCJ_H */
