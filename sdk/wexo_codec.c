/* A run's zstd frame or LZMA2 stream decoded as a stream, with the x86 branch filter undone
 * behind it. */
#include "wexo_codec.h"

#include <lzma.h>
#include <stdlib.h>
#include <string.h>
/* ZSTD_getFrameHeader: the library is linked statically, from one pinned source. */
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "wexo_bcj.h"
#include "wexo_layout.h"

/* Decoded bytes wait here for the filter: a branch's operand can reach into bytes still to come. */
#define HELD_SIZE 65536u

struct wexo_run_decoder {
  unsigned codec;
  ZSTD_DStream* z;
  lzma_stream x;
  int x_live;                   /* x holds a decoder, to be ended */
  int property_pending;         /* an LZMA2 stream whose dictionary byte is still to come */
  const wexo_bcj_range* ranges; /* the code the branch filter went over; none for WEXO_RUN_CODEC_ZSTD */
  size_t range_count, next_range;
  int frame_ended;
  uint32_t position; /* the run's position of held[0], for the filter (modulo 2^32) */
  uint8_t held[HELD_SIZE];
  size_t held_size;  /* decoded bytes in held */
  size_t held_final; /* of them, those the filter is done with */
  size_t held_at;    /* of those, handed out */
};

wexo_run_decoder* wexo_run_decoder_new(void) {
  wexo_run_decoder* d = (wexo_run_decoder*)calloc(1, sizeof *d);
  if (d == NULL) return NULL;
  d->z = ZSTD_createDStream();
  if (d->z == NULL ||
      ZSTD_isError(ZSTD_DCtx_setParameter(d->z, ZSTD_d_windowLogMax, WEXO_RUN_WINDOW_LOG_MAX))) {
    ZSTD_freeDStream(d->z);
    free(d);
    return NULL;
  }
  return d;
}

void wexo_run_decoder_free(wexo_run_decoder* d) {
  if (d == NULL) return;
  ZSTD_freeDStream(d->z);
  if (d->x_live) lzma_end(&d->x);
  free(d);
}

int wexo_run_codec_streamed(unsigned codec) {
  return codec == WEXO_RUN_CODEC_ZSTD || codec == WEXO_RUN_CODEC_ZSTD_X86 || codec == WEXO_RUN_CODEC_LZMA2 ||
         codec == WEXO_RUN_CODEC_LZMA2_X86;
}

int wexo_run_codec_filtered(unsigned codec) {
  return codec == WEXO_RUN_CODEC_ZSTD_X86 || codec == WEXO_RUN_CODEC_LZMA2_X86;
}

const char* wexo_run_decoder_begin(wexo_run_decoder* d, unsigned codec, const wexo_bcj_range* ranges,
                                   size_t count) {
  if (!wexo_run_codec_streamed(codec)) return "the codec is no stream this library decodes";
  d->codec = codec;
  d->property_pending = codec == WEXO_RUN_CODEC_LZMA2 || codec == WEXO_RUN_CODEC_LZMA2_X86;
  if (!d->property_pending && ZSTD_isError(ZSTD_DCtx_reset(d->z, ZSTD_reset_session_only)))
    return "zstd's decoder cannot be reset";
  d->ranges = ranges;
  d->range_count = count;
  d->next_range = 0;
  d->frame_ended = 0;
  d->position = 0;
  d->held_size = d->held_final = d->held_at = 0;
  return NULL;
}

/* The dictionary an LZMA2 stream's first byte gives (LZMA2's own coding of it). */
static uint32_t lzma2_dictionary(uint8_t property) { return (2u | (property & 1u)) << (property / 2u + 11u); }

uint64_t wexo_run_window(unsigned codec, const uint8_t* head, size_t size) {
  const uint64_t most = (uint64_t)lzma2_dictionary(WEXO_RUN_LZMA2_PROPERTY_MAX);
  if (codec == WEXO_RUN_CODEC_LZMA2 || codec == WEXO_RUN_CODEC_LZMA2_X86)
    return size >= 1 && head[0] <= WEXO_RUN_LZMA2_PROPERTY_MAX ? lzma2_dictionary(head[0]) : most;
  if (codec == WEXO_RUN_CODEC_ZSTD || codec == WEXO_RUN_CODEC_ZSTD_X86) {
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, head, size) != 0) return most;
    uint64_t window = header.windowSize;
    /* A frame that says its size needs no window past it. */
    if (header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN && header.frameContentSize < window)
      window = header.frameContentSize;
    return window < ((uint64_t)1 << WEXO_RUN_WINDOW_LOG_MAX) ? window
                                                             : (uint64_t)1 << WEXO_RUN_WINDOW_LOG_MAX;
  }
  return codec == WEXO_RUN_CODEC_PIECES ? 0 : most;
}

/* The LZMA2 decoder of the dictionary the stream's first byte gives, within what a reader holds. */
static const char* begin_lzma2(wexo_run_decoder* d, uint8_t property) {
  lzma_options_lzma options;
  lzma_filter filters[2];
  if (property > WEXO_RUN_LZMA2_PROPERTY_MAX) return "its LZMA2 dictionary is larger than 64 MiB";
  memset(&options, 0, sizeof options);
  options.dict_size = lzma2_dictionary(property);
  filters[0].id = LZMA_FILTER_LZMA2;
  filters[0].options = &options;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = NULL;
  if (!d->x_live) {
    const lzma_stream fresh = LZMA_STREAM_INIT;
    d->x = fresh;
  }
  /* Initialised again over the same stream, liblzma keeps the dictionary when it is large enough. */
  switch (lzma_raw_decoder(&d->x, filters)) {
    case LZMA_OK:
      d->x_live = 1;
      return NULL;
    case LZMA_MEM_ERROR:
      return "no memory for its LZMA2 dictionary";
    default:
      return "LZMA2's decoder cannot be started";
  }
}

/* Decodes from in into out: 1 once the stream has ended, 0 before, -1 with *fault on a fault. */
static int decode_stream(wexo_run_decoder* d, const uint8_t** in, size_t* in_left, uint8_t* out, size_t room,
                         size_t* made, const char** fault) {
  if (d->property_pending) {
    *made = 0;
    if (*in_left == 0) return 0;
    *fault = begin_lzma2(d, **in);
    if (*fault != NULL) return -1;
    ++*in;
    --*in_left;
    d->property_pending = 0;
  }
  if (d->codec == WEXO_RUN_CODEC_LZMA2 || d->codec == WEXO_RUN_CODEC_LZMA2_X86) {
    static const uint8_t none = 0;
    lzma_ret result;
    /* liblzma copies from next_in even when avail_in is 0, and memcpy takes no null pointer. */
    d->x.next_in = *in_left > 0 ? *in : &none;
    d->x.avail_in = *in_left;
    d->x.next_out = out;
    d->x.avail_out = room;
    result = lzma_code(&d->x, LZMA_RUN);
    *made = room - d->x.avail_out;
    if (*in_left > 0) *in = d->x.next_in;
    *in_left = d->x.avail_in;
    /* LZMA_BUF_ERROR is only no progress, which the caller sees for itself. */
    if (result == LZMA_OK || result == LZMA_BUF_ERROR) return 0;
    if (result == LZMA_STREAM_END) return 1;
    *fault = result == LZMA_MEM_ERROR ? "no memory for LZMA2's decoder" : "the bytes are no LZMA2 stream";
    return -1;
  } else {
    ZSTD_inBuffer input = {*in, *in_left, 0};
    ZSTD_outBuffer output = {out, room, 0};
    const size_t result = ZSTD_decompressStream(d->z, &output, &input);
    *in += input.pos;
    *in_left -= input.pos;
    *made = output.pos;
    if (ZSTD_isError(result)) {
      *fault = ZSTD_getErrorName(result);
      return -1;
    }
    /* 0: the frame is complete and flushed. */
    return result == 0;
  }
}

/* Decodes more into held behind what is kept there, and filters what became final. */
static const char* refill(wexo_run_decoder* d, const uint8_t** in, size_t* in_left) {
  if (d->held_at > 0) {
    memmove(d->held, d->held + d->held_at, d->held_size - d->held_at);
    d->held_size -= d->held_at;
    d->held_final -= d->held_at;
    d->position += (uint32_t)d->held_at;
    d->held_at = 0;
  }
  if (!d->frame_ended) {
    const char* fault = NULL;
    size_t made = 0;
    const int ended =
        decode_stream(d, in, in_left, d->held + d->held_size, HELD_SIZE - d->held_size, &made, &fault);
    d->held_size += made;
    if (ended < 0) return fault;
    if (ended) d->frame_ended = 1;
  }
  d->held_final += wexo_bcj_x86_ranges(d->held + d->held_final, d->held_size - d->held_final,
                                       d->position + (uint32_t)d->held_final, d->ranges, d->range_count,
                                       &d->next_range, 0, d->frame_ended);
  return NULL;
}

const char* wexo_run_decoder_read(wexo_run_decoder* d, const uint8_t** in, size_t* in_left, uint8_t* out,
                                  size_t count, size_t* made, int* ended) {
  *made = 0;
  *ended = 0;
  while (*made < count) {
    if (d->held_at == d->held_final) {
      if (d->frame_ended && d->held_final == d->held_size) break;
      const size_t before = d->held_size - d->held_at, input_before = *in_left;
      const char* fault = refill(d, in, in_left);
      if (fault != NULL) return fault;
      /* Nothing taken and nothing given: the caller must bring more of the frame. */
      if (d->held_final == d->held_at && d->held_size - d->held_at == before && *in_left == input_before &&
          !d->frame_ended)
        break;
      continue;
    }
    size_t n = d->held_final - d->held_at;
    if (n > count - *made) n = count - *made;
    memcpy(out + *made, d->held + d->held_at, n);
    d->held_at += n;
    *made += n;
  }
  *ended = d->frame_ended && d->held_at == d->held_size;
  return NULL;
}
