/* The proof that the installer a setup program opened is the file its loader verified: the loader
 * hands on the digest record of its running image in the environment, and the file's parts must
 * have those digests. Internal to the library; wexo_open calls it. */
#ifndef WEXO_VERIFIED_H
#define WEXO_VERIFIED_H

#include "wexo_setup.h"
#include "wexo_source.h"

/* WEXO_OK when the environment holds no record (a program not started by a loader that hands one
 * on) or when the index, the messages block, the setup data and the installation data of source
 * have the record's SHA-256; WEXO_ERROR_NOT_VERIFIED when the record is malformed or a part
 * differs; WEXO_ERROR_READ or WEXO_ERROR_MEMORY as reading meets them. */
wexo_error wexo_check_verified(wexo_source* source, const wexo_index* index);

/* The same against record_hex, the text of the environment variable (NULL: none). */
wexo_error wexo_check_verified_record(wexo_source* source, const wexo_index* index, const char* record_hex);

#endif /* WEXO_VERIFIED_H */
