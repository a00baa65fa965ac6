/* The proof that the installer a setup program opened is the file its loader verified: the loader
 * hands on the digest record of its running image in the environment, and the file's parts must
 * have those digests. Internal to the library; wexo_open calls it. */
#ifndef WEXO_VERIFIED_H
#define WEXO_VERIFIED_H

#include <stddef.h>

#include "wexo_setup.h"
#include "wexo_source.h"

/* WEXO_OK when the environment holds no record (a program not started by a loader that hands one
 * on) or when the index, the messages block, the setup data and the installation data of source
 * have the record's SHA-256. WEXO_ERROR_NOT_VERIFIED when the record is malformed or one of the
 * parts the loader checked before it started the program differs: the file is another one.
 * WEXO_ERROR_DATA when only the installation data differs, which the loader never reads: the file
 * is the loader's and its installation data is damaged. WEXO_ERROR_READ or WEXO_ERROR_MEMORY as
 * reading meets them. On every error detail (detail_size bytes, at least 1) names the part. */
wexo_error wexo_check_verified(wexo_source* source, const wexo_index* index, int skip_installation_data,
                               char* detail, size_t detail_size);

/* The same against record_hex, the text of the environment variable (NULL: none). With
 * skip_installation_data the installation data's digest is not taken (a caller that reads every
 * file of a folder checks every byte of it). */
wexo_error wexo_check_verified_record(wexo_source* source, const wexo_index* index, const char* record_hex,
                                      int skip_installation_data, char* detail, size_t detail_size);

#endif /* WEXO_VERIFIED_H */
