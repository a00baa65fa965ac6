/* The installer's byte layout: every signature, size, offset, limit and bit that a reader or a
 * writer of a Wexo installer needs, in one C99 header. The loader's C++ format headers and the C
 * library for setup programs (sdk/) both take their values from here, so that a layout fact has
 * one home. All integers in the file are little-endian; offsets count from the installer's first
 * byte. docs/format.md describes the same layout in prose and tables. */
#ifndef WEXO_LAYOUT_H
#define WEXO_LAYOUT_H

#include <stdint.h>

/* --- The marker: 12 bytes inside the stub's DOS header, in front of its new-header offset. --- */
#define WEXO_MARKER_OFFSET 0x30
#define WEXO_MARKER_SIZE 12
#define WEXO_MARKER_TAG 0 /* the four tag bytes */
#define WEXO_MARKER_TAG_SIZE 4
#define WEXO_MARKER_TAG_BYTES 'W', 'e', 'x', 'o'
#define WEXO_MARKER_INDEX_OFFSET 4     /* s32: file offset of the index */
#define WEXO_MARKER_INDEX_OFFSET_NOT 8 /* s32: its bitwise complement */
/* The DOS header's own field behind the marker (e_lfanew), which the marker never covers. */
#define WEXO_DOS_HEADER_SIZE 0x40

/* --- The index: 44 bytes, written at the very end of the payload. --- */
#define WEXO_INDEX_SIZE 44
#define WEXO_SIGNATURE_SIZE 12
#define WEXO_INDEX_SIGNATURE 0 /* the signature's place in the index */
#define WEXO_INDEX_SIGNATURE_BYTES 'q', 'K', 'z', 'W', 'v', 'B', '0', '7', 0x93, 'u', 'R', 'm'
/* The eight s32 fields behind the signature, by their offset inside the index. */
#define WEXO_INDEX_TOTAL_SIZE 12          /* the smallest size the whole file may have */
#define WEXO_INDEX_EXE_OFFSET 16          /* the compressed setup program */
#define WEXO_INDEX_EXE_COMPRESSED_SIZE 20 /* its length in the file */
#define WEXO_INDEX_EXE_SIZE 24            /* its length once inflated */
#define WEXO_INDEX_EXE_ADLER32 28         /* Adler-32 of the inflated setup program */
#define WEXO_INDEX_MESSAGES_OFFSET 32     /* the messages block */
#define WEXO_INDEX_SETUP_DATA_OFFSET 36   /* the setup data signature */
#define WEXO_INDEX_DISK_DATA_OFFSET 40    /* the installation data */

/* --- Chunked blocks: a 12-byte header, then the data in chunks, each behind its CRC-32. --- */
#define WEXO_CHUNK_SIZE 4096
#define WEXO_CHUNK_CRC_SIZE 4
#define WEXO_BLOCK_HEADER_SIZE 12
#define WEXO_BLOCK_HEADER_CRC 0       /* u32: CRC-32 of the 8 bytes behind it, as stored */
#define WEXO_BLOCK_PACKED_SIZE 4      /* u32: length of a deflated block's zlib stream */
#define WEXO_BLOCK_PLAIN_SIZE 8       /* u32: length of the plain data */
#define WEXO_BLOCK_HEADER_CRC_FROM 4  /* the CRC covers the header from here to its end */
#define WEXO_STORED_BLOCK 0xFFFFFFFFu /* the PackedSize of a stored block */

/* --- The messages file, the plain data of the messages block. --- */
#define WEXO_MESSAGE_COUNT 148
#define WEXO_MESSAGES_SIGNATURE_BYTES 'm', '1', '.', '2', '.', '0', '-', '-', '-', '-', '-', 0x1A
#define WEXO_MESSAGES_HEADER_OFFSET 12 /* the 24-byte header behind the signature */
#define WEXO_MESSAGES_HEADER_SIZE 24
#define WEXO_MESSAGES_COUNT 12          /* u32: must be WEXO_MESSAGE_COUNT */
#define WEXO_MESSAGES_TOTAL_SIZE 16     /* s32: the whole file, signature included */
#define WEXO_MESSAGES_TOTAL_SIZE_NOT 20 /* s32: its bitwise complement */
#define WEXO_MESSAGES_TEXT_GAP 24       /* u32: bytes between the entry sizes and the first text */
#define WEXO_MESSAGES_RESERVED 28       /* 8 bytes, any value */
#define WEXO_MESSAGES_RESERVED_SIZE 8
/* The tool notes the texts' Windows code page in the reserved bytes: "CP", then the code page as a
 * u16 (the loader never reads them). */
#define WEXO_CODE_PAGE_NOTE_BYTES 'C', 'P'
#define WEXO_CODE_PAGE_NOTE_VALUE 2 /* u16, behind the two note bytes */
#define WEXO_CODE_PAGE_NOTE_SIZE 4
#define WEXO_MESSAGES_ENTRY_SIZES 36 /* WEXO_MESSAGE_COUNT u16 sizes, in id order */
#define WEXO_MESSAGES_TEXTS (WEXO_MESSAGES_ENTRY_SIZES + 2 * WEXO_MESSAGE_COUNT) /* 332, before the gap */
#define WEXO_MESSAGES_MAX_SIZE 65528

/* The messages the loader itself shows, by id. */
#define WEXO_MSG_ERROR_CAPTION 62
#define WEXO_MSG_TEMP_FILE_FAILED 86
#define WEXO_MSG_LAUNCH_FAILED 87
#define WEXO_MSG_PROMPT_CAPTION 110
#define WEXO_MSG_FILES_DAMAGED 111
#define WEXO_MSG_PROMPT_TEXT 114

/* --- The setup data: a signature, then a chunked block that starts with the summary record. --- */
#define WEXO_SETUP_DATA_SIGNATURE_BYTES 'w', '1', '.', '2', '.', '1', '0', '-', '-', '1', '6', 0x1A
/* Counted records: a u32 byte count, then per text a u32 length and its bytes, then fixed bytes. */
#define WEXO_COUNTED_LENGTH_SIZE 4    /* the width of the byte count and of each text's length */
#define WEXO_COUNTED_RECORD_MAX 65535 /* bytes behind the byte count */
#define WEXO_SUMMARY_TEXT_COUNT 7     /* text 0 is the setup title */
#define WEXO_SUMMARY_FIXED_SIZE 53
#define WEXO_SKIP_PROMPT_BYTE 50 /* in the fixed bytes */
#define WEXO_SKIP_PROMPT_BIT 0x01

/* --- The setup program's command line, behind its own quoted name. --- */
#define WEXO_HAND_OFF_SWITCH "/KT2"
#define WEXO_HAND_OFF_PATTERN WEXO_HAND_OFF_SWITCH " %s %d %d %d %s"

/* --- The layout the index describes, as the loader, the tool and sdk/ check it. --- */
/* The parts follow each other without a gap: the installation data (behind the stub's DOS header),
 * the compressed setup program, the messages block, the setup data signature and its block, then
 * the index, whose end is TotalSize. Only the two blocks' own ends, which need their headers, are
 * left to the reader. Sums are 64-bit, so no field from the file can wrap. */
typedef enum wexo_layout_fault {
  WEXO_LAYOUT_SOUND = 0,
  WEXO_LAYOUT_TOTAL_SIZE,        /* TotalSize is not the end of the index */
  WEXO_LAYOUT_INSTALLATION_DATA, /* DiskDataOffset lies in the DOS header or behind the setup program */
  WEXO_LAYOUT_SETUP_PROGRAM,     /* the setup program does not end where the messages block begins */
  WEXO_LAYOUT_ORDER /* no room for the messages block header, or for the setup data's, before the next part */
} wexo_layout_fault;

static inline wexo_layout_fault wexo_index_layout_fault(int64_t index_offset, int32_t total_size,
                                                        int32_t exe_offset, int32_t exe_compressed_size,
                                                        int32_t messages_offset, int32_t setup_data_offset,
                                                        int32_t disk_data_offset) {
  if ((int64_t)total_size != index_offset + WEXO_INDEX_SIZE) return WEXO_LAYOUT_TOTAL_SIZE;
  if (disk_data_offset < WEXO_DOS_HEADER_SIZE || disk_data_offset > exe_offset)
    return WEXO_LAYOUT_INSTALLATION_DATA;
  if (exe_compressed_size < 0 || (int64_t)exe_offset + exe_compressed_size != messages_offset)
    return WEXO_LAYOUT_SETUP_PROGRAM;
  if ((int64_t)messages_offset + WEXO_BLOCK_HEADER_SIZE > setup_data_offset ||
      (int64_t)setup_data_offset + WEXO_SIGNATURE_SIZE + WEXO_BLOCK_HEADER_SIZE > index_offset)
    return WEXO_LAYOUT_ORDER;
  return WEXO_LAYOUT_SOUND;
}

/* --- The digest record: the SHA-256 of every part, kept inside the stub's mapped image. --- */
/* An RCDATA resource of the stub, which the stub reserves (all zero) and `wexo pack` fills in
 * place. Windows maps it with the image, so the copy a running loader reads is the one of the file
 * Windows started (and an Authenticode signature made after packing covers it), whatever file is
 * at the installer's path by then. */
#define WEXO_DIGEST_RESOURCE_NAME "WEXODIGESTS" /* of type RT_RCDATA (10), any language */
#define WEXO_DIGEST_RESOURCE_TYPE 10
#define WEXO_DIGEST_RECORD_SIZE 196
#define WEXO_DIGEST_SIGNATURE 0 /* 8 bytes */
#define WEXO_DIGEST_SIGNATURE_BYTES 'W', 'e', 'x', 'o', 'S', 'H', 'A', '2'
#define WEXO_DIGEST_VERSION 8 /* u16: WEXO_DIGEST_VERSION_1 */
#define WEXO_DIGEST_VERSION_1 1
#define WEXO_DIGEST_COUNT 10   /* u16: WEXO_DIGEST_PARTS */
#define WEXO_DIGEST_PRESENT 12 /* u32: bit n set when digest n holds a value */
#define WEXO_DIGEST_SIZES 16   /* WEXO_DIGEST_PARTS u32: how many bytes each digest covers */
#define WEXO_DIGEST_VALUES 36  /* WEXO_DIGEST_PARTS SHA-256 values, 32 bytes each */
#define WEXO_DIGEST_PARTS 5
#define WEXO_SHA256_SIZE 32
/* The parts, by their number in the record. The first three are byte ranges of the file as stored:
 * the index (at the marker's offset), the messages block (at MessagesOffset) and the setup data
 * (its signature and its block, at SetupDataOffset). The setup program is hashed as it runs, once
 * inflated; the installation data as stored at DiskDataOffset. */
#define WEXO_DIGEST_INDEX 0
#define WEXO_DIGEST_MESSAGES 1
#define WEXO_DIGEST_SETUP_DATA 2
#define WEXO_DIGEST_SETUP_PROGRAM 3
#define WEXO_DIGEST_INSTALLATION_DATA 4
/* The loader hands the record to the setup program in this environment variable, as 392 lowercase
 * hexadecimal digits; sdk/ then refuses an installer file whose parts do not match it. */
#define WEXO_DIGEST_ENVIRONMENT "WEXO_DIGEST_RECORD"

/* --- A folder packed with --files: the manifest is the whole setup data tail, the pieces the whole
 * installation data. docs/format.md, "A packed folder", describes both. --- */
#define WEXO_MANIFEST_SIGNATURE_BYTES 'W', 'e', 'x', 'o', 'F', 'i', 'l', 0x1A
#define WEXO_MANIFEST_SIGNATURE_SIZE 8
/* 4: as 3, and a file larger than WEXO_SEGMENT_SIZE may be split into segments (below); the writer
 * gives it only to a manifest that holds such a file. 3: each run begins with a codec byte
 * (WEXO_RUN_CODEC_*). 2: files may share a run of pieces, which are all runs are; 1: one file in
 * each run. All four are read. A later layout gets another number. */
#define WEXO_MANIFEST_VERSION 4
#define WEXO_MANIFEST_VERSION_CODECS 3 /* the newest layout without segments, which most folders get */
#define WEXO_MANIFEST_VERSION_PIECES 2 /* the newest layout whose runs are pieces alone */
#define WEXO_MANIFEST_HEADER_SIZE 64
#define WEXO_MANIFEST_VERSION_FIELD 8 /* u32 */
#define WEXO_MANIFEST_ENTRY_COUNT 12  /* u32 */
#define WEXO_MANIFEST_TOTAL_SIZE 16   /* u64: the sum of the files' sizes */
#define WEXO_MANIFEST_DATA_SIZE 24    /* u32: the installation data's length */
#define WEXO_MANIFEST_FLAGS 28        /* u32: bit 0 all users */
/* 32 bytes at 32, reserved: zeros as the tool writes them, whatever a reader finds. The first
 * releases kept a SHA-256 of the whole installation data there, which guards nothing the files'
 * digests and the pieces' checks do not, since every byte of the data is a piece of some file. */
#define WEXO_MANIFEST_RESERVED 32
#define WEXO_MANIFEST_RESERVED_SIZE 32
#define WEXO_MANIFEST_FLAG_ALL_USERS 0x1u
/* The pieces were deflated at the densest setting (--compression max): for the tool alone, so that
 * what extract --all writes packs to the same bytes. */
#define WEXO_MANIFEST_FLAG_DENSEST 0x2u
/* The setup program offers a desktop shortcut to the Start-menu program (a check box, ticked). */
#define WEXO_MANIFEST_FLAG_DESKTOP_SHORTCUT 0x4u
/* The user chooses between this user and all users; elevation is asked for all users only. */
#define WEXO_MANIFEST_FLAG_SCOPE_CHOICE 0x8u
/* The six texts are followed by the setup options: a u32 byte count, then records of a u8 kind, a
 * u32 length and that many bytes, up to the count; a manifest without the flag has none. */
#define WEXO_MANIFEST_FLAG_OPTIONS 0x10u
#define WEXO_OPTION_HEADER_SIZE 5
/* The license the user accepts before choosing the folder: plain UTF-8 text, or RTF when it begins
 * with "{\rtf"; raw bytes, at most WEXO_OPTION_LICENSE_MAX. */
#define WEXO_OPTION_LICENSE 1
#define WEXO_OPTION_LICENSE_MAX 0x100000
/* The others are texts, each a u16 length and UTF-8 bytes (at most WEXO_MANIFEST_TEXT_MAX):
 * a Start-menu shortcut (the program, a file of the folder; the shortcut's name, the product's when
 * empty), the entry's URLInfoAbout and HelpLink, and a file type (the extension with its dot, the
 * ProgId, the description). With shortcut records, they are all the shortcuts, the first the
 * Start-menu program's. */
#define WEXO_OPTION_SHORTCUT 2
#define WEXO_OPTION_URL 3
#define WEXO_OPTION_HELP_URL 4
#define WEXO_OPTION_ASSOCIATION 5
#define WEXO_OPTION_RECORD_MAX 64 /* shortcut records, and file type records, in one manifest */
/* Behind the header: six product texts, each a u16 length and that many UTF-8 bytes (no NUL), in
 * this order; then the entries. */
#define WEXO_MANIFEST_TEXT_COUNT 6
#define WEXO_MANIFEST_TEXT_NAME 0
#define WEXO_MANIFEST_TEXT_VERSION 1
#define WEXO_MANIFEST_TEXT_PUBLISHER 2
#define WEXO_MANIFEST_TEXT_FOLDER_NAME 3
#define WEXO_MANIFEST_TEXT_APP_ID 4
#define WEXO_MANIFEST_TEXT_START_MENU 5
#define WEXO_MANIFEST_TEXT_MAX 1024 /* bytes of one product text */
/* An entry: 60 fixed bytes, then its path. */
#define WEXO_ENTRY_FIXED_SIZE 60
#define WEXO_ENTRY_KIND 0         /* u8: 0 file, 1 folder */
#define WEXO_ENTRY_ATTRIBUTES 1   /* u8: bit 0 read-only, bit 1 hidden */
#define WEXO_ENTRY_PATH_LENGTH 2  /* u16: bytes of the path */
#define WEXO_ENTRY_SIZE 4         /* u64: the content's length; 0 for a folder */
#define WEXO_ENTRY_WRITE_TIME 12  /* u64: a Windows FILETIME, UTC */
#define WEXO_ENTRY_DATA_OFFSET 20 /* u32: its run's first piece, from the installation data's start */
#define WEXO_ENTRY_DATA_SIZE 24   /* u32: the bytes its run's pieces take */
#define WEXO_ENTRY_SHA256 28      /* 32 bytes: of the content; zeros for a folder */
#define WEXO_ENTRY_KIND_FILE 0
#define WEXO_ENTRY_KIND_FOLDER 1
#define WEXO_ENTRY_ATTRIBUTE_READONLY 0x1u
#define WEXO_ENTRY_ATTRIBUTE_HIDDEN 0x2u
#define WEXO_ENTRY_PATH_MAX 4096         /* bytes of one path; '\\' between names */
#define WEXO_ENTRY_NAME_MAX 255          /* UTF-16 units of one name, as NTFS holds it */
#define WEXO_MANIFEST_ENTRY_MAX 1000000  /* entries in one manifest */
#define WEXO_MANIFEST_SIZE_MAX 0x8000000 /* bytes of one manifest (128 MiB) */
#define WEXO_FILE_SIZE_MAX 0x7FFFFFFF    /* a file's size: the installer's offsets are signed 32-bit */
/* A run: the files with content that give the same DATA_OFFSET and DATA_SIZE (one, or several
 * anywhere in the manifest), their contents back to back in manifest order; runs lie back to back
 * in the order of their first files. Folders and empty files take no data. The pieces: a run's
 * bytes cut into WEXO_PIECE_SIZE bytes (the last one shorter), each behind a u32 PackedSize:
 * WEXO_STORED_PIECE for the bytes as they are, else the length of a raw deflate stream (RFC 1951,
 * no zlib header) that gives exactly the piece's bytes. */
#define WEXO_PIECE_SIZE 0x100000
#define WEXO_PIECE_HEADER_SIZE 4
#define WEXO_STORED_PIECE 0xFFFFFFFFu
/* Version 3: a run's data is a u8 codec, then its bytes in that codec's form. */
#define WEXO_RUN_CODEC_SIZE 1
#define WEXO_RUN_CODEC_PIECES 0   /* the pieces above */
#define WEXO_RUN_CODEC_ZSTD 1     /* one zstd frame (RFC 8878) of exactly the run's bytes */
#define WEXO_RUN_CODEC_ZSTD_X86 2 /* the same, of the run's bytes after the x86 branch filter */
/* A u8 LZMA2 dictionary size (xz's property byte: (2 + (p & 1)) << (p / 2 + 11) bytes), then a
 * raw LZMA2 stream of exactly the run's bytes, to its end marker. */
#define WEXO_RUN_CODEC_LZMA2 3
#define WEXO_RUN_CODEC_LZMA2_X86 4 /* the same, of the run's bytes after the x86 branch filter */
/* A zstd frame's window is at most 2^25 bytes, what a reader holds per run it decodes; a reader
 * refuses a frame that asks for more. */
#define WEXO_RUN_WINDOW_LOG_MAX 25
/* An LZMA2 run's dictionary is at most 2^26 bytes (property byte 28: 29 gives 96 MiB, 30 128 MiB),
 * likewise. */
#define WEXO_RUN_LZMA2_PROPERTY_MAX 28
/* The most bytes the writer puts in one run of several files (one larger file is a run alone). */
#define WEXO_RUN_SIZE 0x2000000
/* Version 4: a file of more than WEXO_SEGMENT_SIZE bytes in a run alone may be split into segments
 * of WEXO_SEGMENT_SIZE bytes of its content (the last one shorter), each a run's data of its own
 * (codec byte and all), back to back at the entry's DATA_OFFSET, DATA_SIZE their sum, so that
 * readers on several threads take one segment each. The entry is then followed (behind its path)
 * by one record per segment: a u32 of the bytes its data takes, and the SHA-256 of its content. A
 * file of at most WEXO_SEGMENT_SIZE bytes, and every file of an older version, has none. */
#define WEXO_SEGMENT_SIZE 0x2000000
#define WEXO_SEGMENT_RECORD_SIZE 36
#define WEXO_SEGMENT_DATA_SIZE 0 /* u32 */
#define WEXO_SEGMENT_SHA256 4    /* 32 bytes */

/* The rules over these facts that more than one reader applies. */
#include "wexo_rules.h"

#endif /* WEXO_LAYOUT_H */
