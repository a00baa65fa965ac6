/* What the library's parts share of an installer handle and nobody outside the library sees. */
#ifndef WEXO_INTERNAL_H
#define WEXO_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_files.h"
#include "wexo_setup.h"
#include "wexo_source.h"

/* The handle's source; reads through it are positional, so several threads may read at once. */
wexo_source* wexo_installer_source(wexo_installer* installer);
/* Sets the handle's detail line and returns error. */
wexo_error wexo_installer_fail(wexo_installer* installer, wexo_error error, const char* format, ...);
/* The whole setup data tail in a buffer of its own (free it), read through a block of its own so
 * that the handle's tail stream is left where it was; every chunk and the block's end checked.
 * WEXO_ERROR_NOT_FILES, with nothing read, when the tail is shorter than min or longer than max. */
wexo_error wexo_installer_read_tail(wexo_installer* installer, uint32_t min, uint32_t max, uint8_t** out,
                                    uint32_t* size);
/* The installer a folder was opened from. */
wexo_installer* wexo_files_installer(const wexo_files* files);
/* For an installer whose installation data is damaged: when it carries a folder, reads every file
 * of it and returns the code of the first damaged one in the manifest's order, its line (naming
 * the file) in detail; WEXO_OK, detail untouched, when it carries none or no file is damaged. */
wexo_error wexo_installer_name_damaged_file(wexo_installer* installer, char* detail, size_t detail_size);

#endif /* WEXO_INTERNAL_H */
