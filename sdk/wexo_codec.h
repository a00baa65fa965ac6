/* The decoder of a run in one stream (codecs WEXO_RUN_CODEC_ZSTD and _LZMA2, each with or without
 * the x86 branch filter): a zstd frame or an LZMA2 stream streamed into the caller's buffer, the
 * branch filter undone behind it. Internal to the library; wexo_files.c feeds it the run's bytes as
 * it reads them. */
#ifndef WEXO_CODEC_H
#define WEXO_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_bcj.h"

typedef struct wexo_run_decoder wexo_run_decoder;

/* A decoder, or NULL when memory is short. Its window (up to 2^WEXO_RUN_WINDOW_LOG_MAX bytes for
 * zstd, the stream's dictionary for LZMA2) is taken when a stream first needs it and kept for the
 * next run. */
wexo_run_decoder* wexo_run_decoder_new(void);
void wexo_run_decoder_free(wexo_run_decoder* d);
/* Whether codec (a WEXO_RUN_CODEC_*) is one stream this decoder reads, and whether it has the code
 * ranges of the branch filter in front. */
int wexo_run_codec_streamed(unsigned codec);
int wexo_run_codec_filtered(unsigned codec);
/* What a decoder holds to decode a stream of codec whose first bytes (behind its code ranges) are
 * head[0..size): the LZMA2 dictionary, or the zstd frame's window; none for pieces, and the most
 * any stream may take when head does not say. */
uint64_t wexo_run_window(unsigned codec, const uint8_t* head, size_t size);
/* Starts a stream of codec; the branch filter is undone within ranges[0..count) (none when count
 * is 0), which stay the caller's until the stream ends. NULL, or a text saying what failed. */
const char* wexo_run_decoder_begin(wexo_run_decoder* d, unsigned codec, const wexo_bcj_range* ranges,
                                   size_t count);
/* Decodes up to count bytes into out from in[0..*in_left) (advancing *in and *in_left) and sets
 * *made. *ended becomes 1 once the stream is complete and every byte of it handed out. Returns
 * NULL, or a text saying why the bytes are no stream of the codec. */
const char* wexo_run_decoder_read(wexo_run_decoder* d, const uint8_t** in, size_t* in_left, uint8_t* out,
                                  size_t count, size_t* made, int* ended);

#endif /* WEXO_CODEC_H */
