/* A zstd frame of a run decoded as a stream, with the x86 branch filter undone behind it. */
#include "wexo_codec.h"

#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include "wexo_bcj.h"
#include "wexo_layout.h"

/* Decoded bytes wait here for the filter: a branch's operand can reach into bytes still to come. */
#define HELD_SIZE 65536u

struct wexo_run_decoder {
  ZSTD_DStream* z;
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
  free(d);
}

const char* wexo_run_decoder_begin(wexo_run_decoder* d, const wexo_bcj_range* ranges, size_t count) {
  if (ZSTD_isError(ZSTD_DCtx_reset(d->z, ZSTD_reset_session_only))) return "zstd's decoder cannot be reset";
  d->ranges = ranges;
  d->range_count = count;
  d->next_range = 0;
  d->frame_ended = 0;
  d->position = 0;
  d->held_size = d->held_final = d->held_at = 0;
  return NULL;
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
    ZSTD_inBuffer input = {*in, *in_left, 0};
    ZSTD_outBuffer output = {d->held + d->held_size, HELD_SIZE - d->held_size, 0};
    const size_t result = ZSTD_decompressStream(d->z, &output, &input);
    *in += input.pos;
    *in_left -= input.pos;
    d->held_size += output.pos;
    if (ZSTD_isError(result)) return ZSTD_getErrorName(result);
    /* 0: the frame is complete and flushed. */
    if (result == 0) d->frame_ended = 1;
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
