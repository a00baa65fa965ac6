/* The decoder of a run in zstd's form (codecs WEXO_RUN_CODEC_ZSTD and WEXO_RUN_CODEC_ZSTD_X86): one
 * zstd frame streamed into the caller's buffer, the x86 branch filter undone behind it. Internal to
 * the library; wexo_files.c feeds it the run's bytes as it reads them. */
#ifndef WEXO_CODEC_H
#define WEXO_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_bcj.h"

typedef struct wexo_run_decoder wexo_run_decoder;

/* A decoder, or NULL when memory is short. Its window (up to 2^WEXO_RUN_WINDOW_LOG_MAX bytes) is
 * taken when a frame first needs it and kept for the next run. */
wexo_run_decoder* wexo_run_decoder_new(void);
void wexo_run_decoder_free(wexo_run_decoder* d);
/* Starts a frame; the branch filter is undone within ranges[0..count) (none when count is 0),
 * which stay the caller's until the frame ends. NULL, or a text saying what failed. */
const char* wexo_run_decoder_begin(wexo_run_decoder* d, const wexo_bcj_range* ranges, size_t count);
/* Decodes up to count bytes into out from in[0..*in_left) (advancing *in and *in_left) and sets
 * *made. *ended becomes 1 once the frame is complete and every byte of it handed out. Returns NULL,
 * or a text saying why the bytes are no frame of zstd. */
const char* wexo_run_decoder_read(wexo_run_decoder* d, const uint8_t** in, size_t* in_left, uint8_t* out,
                                  size_t count, size_t* made, int* ended);

#endif /* WEXO_CODEC_H */
