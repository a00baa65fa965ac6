/* The installer as a setup program reads it: the marker and the index, the layout they describe,
 * the messages, the setup data and the installation data. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_block.h"
#include "wexo_internal.h"
#include "wexo_setup.h"
#include "wexo_source.h"
#include "wexo_verified.h"

/* Gives a setup program one handle on an installer. Opening reads the marker, then the index it
   points to, and checks that the parts fit together; messages, setup data and installation data
   are read later, when asked for. The calls share the source, the index and one detail line, which
   most of them clear before they start. The setup data is a forward stream kept open in
   setup_block: the summary record must be taken from it before the tail, so the tail calls run
   wexo_read_summary first. Pointers handed out lead into the handle's own memory and end with
   wexo_close. */
struct wexo_installer {
  wexo_source source;
  wexo_index index;
  /* Written by fail, and also straight by the blocks, which block_setup points at this buffer. An
     empty line means that nothing has been said yet, and passed_on depends on that. */
  char detail[512];
  /* The messages file, once read and checked, and the texts pointing into it. */
  uint8_t* messages_file;
  const char* messages[WEXO_MESSAGE_COUNT];
  /* The setup data block, left standing behind the summary record for the tail. */
  wexo_block setup_block;
  /* Set once the record was read and parsed in full. The block only runs forward, so this flag
     keeps a second call from taking tail bytes for a summary. */
  int summary_read;
  char* summary_texts; /* one buffer for the seven texts, each with a NUL behind it */
  wexo_summary summary;
  /* Plain bytes of the setup data behind the summary record; meaningful only once summary_read is
     set. */
  uint32_t tail_size;
  /* The installation data stream. */
  uint32_t installation_data_position;
  int files_checked; /* opened with WEXO_OPEN_FILES_CHECKED: the raw stream is not handed out */
};

static const uint8_t marker_tag[] = {WEXO_MARKER_TAG_BYTES};
static const uint8_t index_signature[] = {WEXO_INDEX_SIGNATURE_BYTES};
static const uint8_t messages_signature[] = {WEXO_MESSAGES_SIGNATURE_BYTES};
static const uint8_t setup_data_signature[] = {WEXO_SETUP_DATA_SIGNATURE_BYTES};

/* The texts are constants, so they outlive every handle and are not freed. The switch has no
   default, which lets a compiler point out a code that was added without a text; a value outside
   the enum falls through to the last return. */
const char* wexo_error_text(wexo_error error) {
  switch (error) {
    case WEXO_OK:
      return "No error.";
    case WEXO_ERROR_COMMAND_LINE:
      return "The program was not started by a Wexo installer.";
    case WEXO_ERROR_OPEN:
      return "The installer cannot be opened.";
    case WEXO_ERROR_READ:
      return "The installer cannot be read.";
    case WEXO_ERROR_MEMORY:
      return "Out of memory.";
    case WEXO_ERROR_MARKER:
      return "The installer's marker is damaged.";
    case WEXO_ERROR_INDEX:
      return "The installer's index is damaged.";
    case WEXO_ERROR_HAND_OFF_MISMATCH:
      return "The installer is not the one that started this program.";
    case WEXO_ERROR_MESSAGES:
      return "The installer's messages are damaged.";
    case WEXO_ERROR_SETUP_DATA:
      return "The installer's setup data is damaged.";
    case WEXO_ERROR_ZLIB:
      return "zlib gave an unexpected result.";
    case WEXO_ERROR_USAGE:
      return "The library was called with a wrong argument.";
    case WEXO_ERROR_NOT_FILES:
      return "The installer carries no folder.";
    case WEXO_ERROR_MANIFEST:
      return "The installer's list of files is damaged.";
    case WEXO_ERROR_DIGEST:
      return "A file in the installer is damaged.";
    case WEXO_ERROR_DATA:
      return "The installer's installation data is damaged.";
    case WEXO_ERROR_NOT_VERIFIED:
      return "The installer is not the file its loader checked.";
    case WEXO_ERROR_CANCELLED:
      return "Stopped as asked.";
  }
  return "Unknown error.";
}

/* Returns the code it was given, so a caller can set the line and leave in one statement. Text
   beyond 511 characters is cut. No argument may point into w->detail, since vsnprintf must not
   read the buffer it writes. */
static wexo_error fail(wexo_installer* w, wexo_error error, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(w->detail, sizeof w->detail, format, arguments);
  va_end(arguments);
  return error;
}

/* A read or memory failure keeps its code; the detail says what was being read. */
static wexo_error passed_on(wexo_installer* w, wexo_error error, const char* what) {
  /* A line that is already there was written closer to the failure and says more, so it stays.
     This works only if the line was emptied before the operation began. Otherwise the result reads
     like "the marker: The installer cannot be read." */
  if (error == WEXO_OK || w->detail[0] != '\0') return error;
  return fail(w, error, "%s: %s", what, wexo_error_text(error));
}

/* The block gets the handle's own detail buffer, so what it reports appears in wexo_error_detail
   without copying. The handle must therefore stay at its address while a block is open. */
static void block_setup(wexo_installer* w, wexo_block* block, const char* name, wexo_error damage) {
  memset(block, 0, sizeof *block);
  block->name = name;
  block->damage = damage;
  block->detail = w->detail;
  block->detail_size = sizeof w->detail;
}

/* The marker, the index, and the layout they describe: the installation data, the compressed setup
 * program, the messages block, the setup data and the index follow each other without a gap, so a
 * changed offset or size shows as a part that does not end where the next begins. */
static wexo_error check_layout(wexo_installer* w) {
  wexo_source* s = &w->source;
  wexo_index* x = &w->index;
  if (s->size < WEXO_DOS_HEADER_SIZE)
    return fail(w, WEXO_ERROR_MARKER, "the file is too short to hold a marker");
  uint8_t marker[WEXO_MARKER_SIZE];
  wexo_error e = wexo_source_read(s, WEXO_MARKER_OFFSET, marker, sizeof marker);
  if (e != WEXO_OK) return passed_on(w, e, "the marker");
  if (memcmp(marker, marker_tag, sizeof marker_tag) != 0) return fail(w, WEXO_ERROR_MARKER, "no marker tag");
  const uint32_t index_at = wexo_load_u32(marker + WEXO_MARKER_INDEX_OFFSET);
  /* The offset is stored twice, the second time with every bit turned over: 0x00012000 goes with
     0xFFFEDFFF. A change to just one of the two shows here, before the offset is used to read
     anything. */
  if (index_at != ~wexo_load_u32(marker + WEXO_MARKER_INDEX_OFFSET_NOT))
    return fail(w, WEXO_ERROR_MARKER, "the index offset and its complement disagree");
  /* Offsets are kept as signed 32-bit values, hence the upper limit, which also keeps the cast
     below from turning negative. The sum is made in 64 bits so that it cannot wrap before it is
     compared with the file size. */
  if (index_at < WEXO_DOS_HEADER_SIZE || index_at > 0x7FFFFFFFu ||
      (uint64_t)index_at + WEXO_INDEX_SIZE > s->size)
    return fail(w, WEXO_ERROR_INDEX, "the index offset %lu lies outside the file", (unsigned long)index_at);
  x->index_offset = (int32_t)index_at;

  uint8_t raw[WEXO_INDEX_SIZE];
  e = wexo_source_read(s, index_at, raw, sizeof raw);
  if (e != WEXO_OK) return passed_on(w, e, "the index");
  if (memcmp(raw, index_signature, sizeof index_signature) != 0)
    return fail(w, WEXO_ERROR_INDEX, "the index signature is wrong");
  x->total_size = wexo_load_s32(raw + WEXO_INDEX_TOTAL_SIZE);
  x->exe_offset = wexo_load_s32(raw + WEXO_INDEX_EXE_OFFSET);
  x->exe_compressed_size = wexo_load_s32(raw + WEXO_INDEX_EXE_COMPRESSED_SIZE);
  x->exe_size = wexo_load_s32(raw + WEXO_INDEX_EXE_SIZE);
  x->exe_adler32 = wexo_load_s32(raw + WEXO_INDEX_EXE_ADLER32);
  x->messages_offset = wexo_load_s32(raw + WEXO_INDEX_MESSAGES_OFFSET);
  x->setup_data_offset = wexo_load_s32(raw + WEXO_INDEX_SETUP_DATA_OFFSET);
  x->disk_data_offset = wexo_load_s32(raw + WEXO_INDEX_DISK_DATA_OFFSET);

  /* What follows leans on this check: the signed offsets are cast to unsigned 64-bit positions,
     and wexo_installation_data_size subtracts two of them. Use none of these fields for reading
     before it has passed. */
  switch (wexo_index_layout_fault(index_at, x->total_size, x->exe_offset, x->exe_compressed_size,
                                  x->messages_offset, x->setup_data_offset, x->disk_data_offset)) {
    case WEXO_LAYOUT_SOUND:
      break;
    case WEXO_LAYOUT_TOTAL_SIZE:
      return fail(w, WEXO_ERROR_INDEX, "TotalSize %ld is not the end of the index", (long)x->total_size);
    case WEXO_LAYOUT_INSTALLATION_DATA:
      return fail(w, WEXO_ERROR_INDEX, "the installation data offset %ld lies outside its part",
                  (long)x->disk_data_offset);
    case WEXO_LAYOUT_SETUP_PROGRAM:
      return fail(w, WEXO_ERROR_INDEX, "the setup program does not end where the messages block begins");
    default:
      return fail(w, WEXO_ERROR_INDEX, "the messages and setup data offsets are out of order");
  }

  /* A block whose header passes its CRC but that does not end where the next part begins tells
   * that the index is wrong, not the block. */
  wexo_block messages;
  block_setup(w, &messages, "messages block", WEXO_ERROR_MESSAGES);
  /* Opened only to learn where the block ends; wexo_read_messages opens it again for its content.
     The end field is still read after the close, so closing must leave it alone. */
  e = wexo_block_open(&messages, s, (uint64_t)x->messages_offset, (uint64_t)x->setup_data_offset);
  wexo_block_close(&messages);
  /* With the setup data at 5000, a failed open whose end is 4800 keeps the block's own error. A
     failed open with end 5200 goes on to the next test and becomes an index error, as does a good
     open that ends at 4800. */
  if (e != WEXO_OK && messages.end <= (uint64_t)x->setup_data_offset)
    return passed_on(w, e, "the messages block");
  if (messages.end != (uint64_t)x->setup_data_offset) {
    return fail(w, WEXO_ERROR_INDEX, "the messages block does not end where the setup data begins");
  }

  uint8_t signature[WEXO_SIGNATURE_SIZE];
  e = wexo_source_read(s, (uint64_t)x->setup_data_offset, signature, sizeof signature);
  if (e != WEXO_OK) return passed_on(w, e, "the setup data signature");
  if (memcmp(signature, setup_data_signature, sizeof signature) != 0)
    return fail(w, WEXO_ERROR_SETUP_DATA, "the setup data signature is wrong");
  block_setup(w, &w->setup_block, "setup data block", WEXO_ERROR_SETUP_DATA);
  /* Unlike the messages block, this one stays open in the handle, and wexo_read_summary goes on
     reading from here. If a check below fails, open_checked closes it through wexo_close. */
  e = wexo_block_open(&w->setup_block, s, (uint64_t)x->setup_data_offset + WEXO_SIGNATURE_SIZE, index_at);
  if (e != WEXO_OK && w->setup_block.end <= index_at) return passed_on(w, e, "the setup data block");
  if (w->setup_block.end != index_at) {
    return fail(w, WEXO_ERROR_INDEX, "the setup data block does not end where the index begins");
  }
  return WEXO_OK;
}

/* The detail of an error, into the caller's buffer: the handle's own when one was made, else the
 * code's text. */
static void give_detail(char* detail, size_t detail_size, const char* text, wexo_error error) {
  /* A null buffer or a size of 0 means that the caller wants no detail; wexo_open_path and
     wexo_open_memory pass exactly that. */
  if (detail == NULL || detail_size == 0) return;
  if (error == WEXO_OK)
    text = "";
  else if (text == NULL || text[0] == '\0')
    text = wexo_error_text(error);
  snprintf(detail, detail_size, "%s", text);
}

/* Checks the layout of source, which the handle then owns; on failure closes it again, its
 * detail handed on first. *out is set only on success. */
static wexo_error open_checked(const wexo_source* source, wexo_installer** out, char* detail,
                               size_t detail_size) {
  /* Zeroed memory lets wexo_close run after a failure at any stage, even before the setup block
     was set up. For that, wexo_block_close has to accept a block that is all zeros. */
  wexo_installer* w = (wexo_installer*)calloc(1, sizeof *w);
  if (w == NULL) {
    /* Ownership passed to this function with the call, so the source is closed even when there is
       no handle to hold it. The copy is needed because the parameter is const and closing takes a
       pointer that is not. */
    wexo_source copy = *source;
    wexo_source_close(&copy);
    give_detail(detail, detail_size, "out of memory for the installer's handle", WEXO_ERROR_MEMORY);
    return WEXO_ERROR_MEMORY;
  }
  /* From here the handle's copy is the one that gets closed; the callers must not close their
     local source as well. */
  w->source = *source;
  const wexo_error e = check_layout(w);
  /* Has to come before wexo_close, which frees the buffer that w->detail lies in. On success it
     empties the caller's buffer. */
  give_detail(detail, detail_size, w->detail, e);
  if (e != WEXO_OK) {
    wexo_close(w);
    return e;
  }
  *out = w;
  return WEXO_OK;
}

/* Checks the layout alone. Comparing the offsets of the command line and calling
   wexo_check_verified are left to wexo_open_flags, which builds on this function. */
wexo_error wexo_open_path_ex(const char* path, wexo_installer** out, char* detail, size_t detail_size) {
  /* A first line for the return just below; every later outcome writes over it, success with an
     empty string. */
  give_detail(detail, detail_size, NULL, WEXO_ERROR_USAGE);
  if (out == NULL) return WEXO_ERROR_USAGE;
  *out = NULL;
  if (path == NULL) {
    give_detail(detail, detail_size, "no path", WEXO_ERROR_USAGE);
    return WEXO_ERROR_USAGE;
  }
  wexo_source source;
  char why[256] = "";
  const wexo_error e = wexo_source_open_path(&source, path, why, sizeof why);
  if (e != WEXO_OK) {
    give_detail(detail, detail_size, why, e);
    return e;
  }
  return open_checked(&source, out, detail, detail_size);
}

wexo_error wexo_open_memory_ex(const void* data, size_t size, wexo_installer** out, char* detail,
                               size_t detail_size) {
  give_detail(detail, detail_size, NULL, WEXO_ERROR_USAGE);
  if (out == NULL) return WEXO_ERROR_USAGE;
  *out = NULL;
  /* Null with size 0 is let through as an empty file, which check_layout then refuses as too short
     for a marker. */
  if (data == NULL && size > 0) {
    give_detail(detail, detail_size, "no data, though the size is not 0", WEXO_ERROR_USAGE);
    return WEXO_ERROR_USAGE;
  }
  wexo_source source;
  wexo_source_open_memory(&source, data, size);
  return open_checked(&source, out, detail, detail_size);
}

wexo_error wexo_open_path(const char* path, wexo_installer** out) {
  return wexo_open_path_ex(path, out, NULL, 0);
}

wexo_error wexo_open_memory(const void* data, size_t size, wexo_installer** out) {
  return wexo_open_memory_ex(data, size, out, NULL, 0);
}

wexo_error wexo_open(const wexo_hand_off* hand_off, wexo_installer** out) {
  return wexo_open_ex(hand_off, out, NULL, 0);
}

wexo_error wexo_open_ex(const wexo_hand_off* hand_off, wexo_installer** out, char* detail,
                        size_t detail_size) {
  return wexo_open_flags(hand_off, 0, out, detail, detail_size);
}

/* Works in stages: open by path, compare the offsets, check the flags, then let
   wexo_check_verified judge the file. Each stage that fails closes the handle, and *out stays null
   until all have passed. */
wexo_error wexo_open_flags(const wexo_hand_off* hand_off, unsigned flags, wexo_installer** out, char* detail,
                           size_t detail_size) {
  give_detail(detail, detail_size, NULL, WEXO_ERROR_USAGE);
  if (out == NULL) return WEXO_ERROR_USAGE;
  *out = NULL;
  if (hand_off == NULL || hand_off->installer == NULL) {
    give_detail(detail, detail_size, "no hand-off, or one without the installer's path", WEXO_ERROR_USAGE);
    return WEXO_ERROR_USAGE;
  }
  wexo_installer* w = NULL;
  wexo_error e = wexo_open_path_ex(hand_off->installer, &w, detail, detail_size);
  if (e != WEXO_OK) return e;
  const wexo_index* x = &w->index;
  /* The loader hands on what it read from the index it checked; a file that says otherwise is
   * not the one it ran from. */
  if (hand_off->messages_offset != x->messages_offset ||
      hand_off->setup_data_offset != x->setup_data_offset ||
      hand_off->installation_data_offset != x->disk_data_offset) {
    wexo_close(w);
    give_detail(detail, detail_size, "the offsets on the command line are not those of the installer's index",
                WEXO_ERROR_HAND_OFF_MISMATCH);
    return WEXO_ERROR_HAND_OFF_MISMATCH;
  }
  char why[sizeof w->detail];
  /* An unknown bit is refused rather than ignored, so a program that asks for a behaviour this
     library lacks learns of it. This comes after the opening, so a wrong path or a mismatch is
     reported first. */
  if ((flags & ~WEXO_OPEN_FILES_CHECKED) != 0) {
    wexo_close(w);
    give_detail(detail, detail_size, "flags this library does not know", WEXO_ERROR_USAGE);
    return WEXO_ERROR_USAGE;
  }
  w->files_checked = (flags & WEXO_OPEN_FILES_CHECKED) != 0;
  e = wexo_check_verified(&w->source, x, w->files_checked, why, sizeof why);
  if (e == WEXO_ERROR_DATA) {
    /* The file is the loader's and its installation data is damaged: a folder's manifest, which
     * the record vouches for, can tell which file the damage lies in. */
    char file[sizeof w->detail - 40];
    const wexo_error named = wexo_installer_name_damaged_file(w, file, sizeof file);
    /* When the naming call returns WEXO_OK it has no better answer, and both the code and the line
       from wexo_check_verified stand. Otherwise its code replaces WEXO_ERROR_DATA. */
    if (named != WEXO_OK) {
      e = named;
      /* The name buffer is 40 bytes shorter than the line so that both parts fit: 34 characters in
         front and at most 471 of text make 505, below the 512 of why. */
      snprintf(why, sizeof why, "the installation data is damaged: %s", file);
    }
  }
  if (e != WEXO_OK) {
    give_detail(detail, detail_size, why, e);
    wexo_close(w);
    return e;
  }
  /* The steps above may have left a line behind. The handle is given out with an empty one, as
     after success. */
  w->detail[0] = '\0';
  *out = w;
  return WEXO_OK;
}

/* The setup block reads from the source, so it is closed first. The index, the summary, the
   message texts and the detail line all go with the handle, and no pointer to them may be used
   afterwards. */
void wexo_close(wexo_installer* w) {
  if (w == NULL) return;
  wexo_block_close(&w->setup_block);
  wexo_source_close(&w->source);
  free(w->messages_file);
  free(w->summary_texts);
  free(w);
}

const wexo_index* wexo_index_of(const wexo_installer* w) { return w != NULL ? &w->index : NULL; }

const char* wexo_error_detail(const wexo_installer* w) { return w != NULL ? w->detail : ""; }

/* --- Messages --------------------------------------------------------------------------------- */

static wexo_error check_messages_file(wexo_installer* w, const uint8_t* file, uint32_t size) {
  /* The header has to be there in full before any of its fields is loaded. */
  if (size < WEXO_MESSAGES_TEXTS) return fail(w, WEXO_ERROR_MESSAGES, "the messages file is too short");
  if (memcmp(file, messages_signature, sizeof messages_signature) != 0)
    return fail(w, WEXO_ERROR_MESSAGES, "the messages file signature is wrong");
  if (wexo_load_u32(file + WEXO_MESSAGES_COUNT) != WEXO_MESSAGE_COUNT)
    return fail(w, WEXO_ERROR_MESSAGES, "the messages file does not hold %d messages", WEXO_MESSAGE_COUNT);
  const uint32_t total = wexo_load_u32(file + WEXO_MESSAGES_TOTAL_SIZE);
  if (!wexo_messages_size_sound(total, wexo_load_u32(file + WEXO_MESSAGES_TOTAL_SIZE_NOT)))
    return fail(w, WEXO_ERROR_MESSAGES, "the messages file size and its complement disagree");
  if (total != size) return fail(w, WEXO_ERROR_MESSAGES, "the messages file size is not the block's");
  /* The loop stores each pointer as it goes and ends on a fault as well as at the last entry, so
     fault is looked at only afterwards. Pointers stored before a fault are cleared by
     wexo_read_messages. */
  wexo_entry_walk walk = wexo_entries_begin(file, size, wexo_load_u32(file + WEXO_MESSAGES_TEXT_GAP));
  while (wexo_entries_next(&walk)) w->messages[walk.id] = (const char*)walk.entry;
  switch (walk.fault) {
    case WEXO_ENTRIES_TEXTS_PAST_END:
      return fail(w, WEXO_ERROR_MESSAGES, "the text gap runs past the file");
    case WEXO_ENTRY_PAST_END:
      return fail(w, WEXO_ERROR_MESSAGES, "message %u runs past the file", walk.id);
    case WEXO_ENTRY_NO_NUL:
      return fail(w, WEXO_ERROR_MESSAGES, "message %u has no NUL inside its entry", walk.id);
    default:
      break;
  }
  /* Together with the size check above, this leaves no byte of the file unaccounted for. */
  if (wexo_entries_bytes_behind(&walk) != 0)
    return fail(w, WEXO_ERROR_MESSAGES, "the messages file holds bytes behind its last text");
  return WEXO_OK;
}

/* Reads the messages once; later calls return at once and leave the texts where they are, so
   pointers from wexo_message stay valid until wexo_close. After a failure nothing is kept. */
wexo_error wexo_read_messages(wexo_installer* w) {
  if (w == NULL) return WEXO_ERROR_USAGE;
  if (w->messages_file != NULL) return WEXO_OK;
  w->detail[0] = '\0';
  wexo_block block;
  block_setup(w, &block, "messages block", WEXO_ERROR_MESSAGES);
  wexo_error e = wexo_block_open(&block, &w->source, (uint64_t)w->index.messages_offset,
                                 (uint64_t)w->index.setup_data_offset);
  if (e != WEXO_OK) {
    wexo_block_close(&block);
    return passed_on(w, e, "the messages block");
  }
  /* The size is checked before anything is allocated for it. */
  if (block.plain_size > WEXO_MESSAGES_MAX_SIZE || block.plain_size < WEXO_MESSAGES_TEXTS) {
    wexo_block_close(&block);
    return fail(w, WEXO_ERROR_MESSAGES, "the messages file size %lu is out of range",
                (unsigned long)block.plain_size);
  }
  uint8_t* file = (uint8_t*)malloc(block.plain_size);
  if (file == NULL) {
    wexo_block_close(&block);
    return WEXO_ERROR_MEMORY;
  }
  /* The read that reaches the file's end checks the block's end too: its last chunk, the zlib
   * stream's checksum, and that it yields exactly its PlainSize. */
  size_t got = 0;
  e = wexo_block_read(&block, file, block.plain_size, &got);
  wexo_block_close(&block);
  /* A short read without an error would leave the end of the buffer unset, and the check below
     would read it. */
  if (e == WEXO_OK && got != block.plain_size)
    e = fail(w, WEXO_ERROR_MESSAGES, "the messages block is shorter than its header says");
  if (e == WEXO_OK) e = check_messages_file(w, file, block.plain_size);
  if (e != WEXO_OK) {
    /* These pointers lead into the buffer freed on the next line. */
    memset(w->messages, 0, sizeof w->messages);
    free(file);
    return passed_on(w, e, "the messages block");
  }
  /* Set last, after every check: a pointer here is what tells wexo_message and
     wexo_messages_code_page that the texts may be used. */
  w->messages_file = file;
  return WEXO_OK;
}

/* Does not read the messages itself: the result is null until wexo_read_messages has succeeded,
   and for an id out of range. */
const char* wexo_message(const wexo_installer* w, unsigned id) {
  if (w == NULL || w->messages_file == NULL || id >= WEXO_MESSAGE_COUNT) return NULL;
  return w->messages[id];
}

/* 0 stands for unknown: either the messages have not been read or the reserved bytes do not begin
   with the note. */
unsigned wexo_messages_code_page(const wexo_installer* w) {
  static const uint8_t note[] = {WEXO_CODE_PAGE_NOTE_BYTES};
  if (w == NULL || w->messages_file == NULL) return 0;
  const uint8_t* reserved = w->messages_file + WEXO_MESSAGES_RESERVED;
  if (memcmp(reserved, note, sizeof note) != 0) return 0;
  return wexo_load_u16(reserved + WEXO_CODE_PAGE_NOTE_VALUE);
}

/* --- Setup data -------------------------------------------------------------------------------- */

static wexo_error parse_summary(wexo_installer* w, const uint8_t* record, uint32_t size) {
  wexo_summary* s = &w->summary;
  memset(s, 0, sizeof *s);
  /* Every text grows by one NUL and all of them together cannot exceed the record, so a record of
     100 bytes with seven texts needs at most 107. The length fields in the record make the real
     need smaller. */
  w->summary_texts = (char*)malloc((size_t)size + WEXO_SUMMARY_TEXT_COUNT);
  if (w->summary_texts == NULL) return WEXO_ERROR_MEMORY;
  char* copy = w->summary_texts;
  wexo_counted_walk walk = wexo_counted_begin(record, size);
  for (unsigned i = 0; i < WEXO_SUMMARY_TEXT_COUNT; ++i) {
    if (!wexo_counted_next_text(&walk))
      return fail(w, WEXO_ERROR_SETUP_DATA, "summary text %u runs past the record", i);
    const uint32_t length = walk.text_length;
    memcpy(copy, record + walk.text_at, length);
    copy[length] = '\0';
    s->text[i] = copy;
    s->text_length[i] = length;
    copy += length + 1;
  }
  const uint32_t fixed = wexo_counted_fixed_size(&walk);
  /* The limit bounds the copy below. A shorter fixed part is accepted: the bytes it lacks stay 0
     from the memset, and fixed_stored tells how many were really there. */
  if (fixed > WEXO_SUMMARY_FIXED_SIZE)
    return fail(w, WEXO_ERROR_SETUP_DATA, "the summary record holds %lu fixed bytes, more than %d",
                (unsigned long)fixed, WEXO_SUMMARY_FIXED_SIZE);
  memcpy(s->fixed, record + walk.at, fixed);
  s->fixed_stored = fixed;
  /* Read from the zero-filled copy and not from the record, so a record that stops before this
     byte gives 0. */
  s->skip_prompt = (s->fixed[WEXO_SKIP_PROMPT_BYTE] & WEXO_SKIP_PROMPT_BIT) != 0;
  return WEXO_OK;
}

/* The first call moves setup_block past the record, which leaves it at the first byte of the tail;
   later calls hand out the kept summary. out may be null, as the tail functions pass it to get
   only that effect. */
wexo_error wexo_read_summary(wexo_installer* w, const wexo_summary** out) {
  if (out != NULL) *out = NULL;
  if (w == NULL) return WEXO_ERROR_USAGE;
  if (!w->summary_read) {
    w->detail[0] = '\0';
    uint8_t count[WEXO_COUNTED_LENGTH_SIZE];
    wexo_error e = wexo_block_read_exact(&w->setup_block, count, sizeof count);
    if (e != WEXO_OK) return passed_on(w, e, "the setup data block");
    const uint32_t size = wexo_load_u32(count);
    /* The sum below is made in 32 bits. Without this check, a size of 0xFFFFFFFE plus the 4 bytes
       of the length would wrap to 2 and pass the comparison with plain_size. */
    if (!wexo_counted_byte_count_fits(size))
      return fail(w, WEXO_ERROR_SETUP_DATA, "the summary record's size %lu is out of range",
                  (unsigned long)size);
    const uint32_t used = WEXO_COUNTED_LENGTH_SIZE + size;
    if (used > w->setup_block.plain_size)
      return fail(w, WEXO_ERROR_SETUP_DATA, "the summary record is larger than the setup data block");
    /* malloc(0) may return null, which would look like a lack of memory. */
    uint8_t* record = (uint8_t*)malloc(size > 0 ? size : 1);
    if (record == NULL) return WEXO_ERROR_MEMORY;
    e = wexo_block_read_exact(&w->setup_block, record, size);
    if (e == WEXO_OK) e = parse_summary(w, record, size);
    free(record);
    if (e != WEXO_OK) {
      free(w->summary_texts);
      /* Cleared so that wexo_close does not free the same buffer again. */
      w->summary_texts = NULL;
      return passed_on(w, e, "the setup data block");
    }
    /* With a plain size of 1000 and a record of 120 bytes, used is 124 and the tail has 876. */
    w->tail_size = w->setup_block.plain_size - used;
    w->summary_read = 1;
  }
  if (out != NULL) *out = &w->summary;
  return WEXO_OK;
}

wexo_error wexo_setup_data_tail_size(wexo_installer* w, uint32_t* size) {
  if (size != NULL) *size = 0;
  if (w == NULL || size == NULL) return WEXO_ERROR_USAGE;
  const wexo_error e = wexo_read_summary(w, NULL);
  if (e == WEXO_OK) *size = w->tail_size;
  return e;
}

/* A forward stream: each call goes on where the last one stopped, and there is no way back.
   wexo_installer_read_tail does not disturb its position. */
wexo_error wexo_read_setup_data_tail(wexo_installer* w, void* destination, size_t count, size_t* got) {
  if (got != NULL) *got = 0;
  if (w == NULL || got == NULL || (destination == NULL && count > 0)) return WEXO_ERROR_USAGE;
  wexo_error e = wexo_read_summary(w, NULL);
  if (e != WEXO_OK) return e;
  w->detail[0] = '\0';
  e = wexo_block_read(&w->setup_block, destination, count, got);
  return passed_on(w, e, "the setup data block");
}

/* --- Installation data ------------------------------------------------------------------------- */

uint32_t wexo_installation_data_size(const wexo_installer* w) {
  /* The installation data ends where the compressed setup program begins: offsets 512 and 10512
     give 10000 bytes. check_layout has made sure of their order. */
  return w != NULL ? (uint32_t)(w->index.exe_offset - w->index.disk_data_offset) : 0;
}

wexo_error wexo_read_installation_data(wexo_installer* w, void* destination, size_t count, size_t* got) {
  if (got != NULL) *got = 0;
  if (w == NULL || got == NULL || (destination == NULL && count > 0)) return WEXO_ERROR_USAGE;
  /* Its digest was not taken: only a folder's readers, which check every byte, may see it. */
  if (w->files_checked)
    return wexo_installer_fail(w, WEXO_ERROR_USAGE,
                               "opened with WEXO_OPEN_FILES_CHECKED, the installation data is read through "
                               "wexo_files.h alone");
  w->detail[0] = '\0';
  const uint32_t left = wexo_installation_data_size(w) - w->installation_data_position;
  /* With 1000 bytes of data, position 900 and count 256, this reads 100. At the end n is 0, and
     the caller gets WEXO_OK with *got == 0. */
  const size_t n = count < left ? count : left;
  const wexo_error e = wexo_source_read(
      &w->source, (uint64_t)w->index.disk_data_offset + w->installation_data_position, destination, n);
  if (e != WEXO_OK) return passed_on(w, e, "the installation data");
  /* Moved only after a good read, so a failed one can be tried again from the same place. */
  w->installation_data_position += (uint32_t)n;
  *got = n;
  return WEXO_OK;
}

/* A position equal to the size is allowed, and the next read then gives 0 bytes. A refused
   position leaves the old one in place. */
wexo_error wexo_seek_installation_data(wexo_installer* w, uint32_t position) {
  if (w == NULL || position > wexo_installation_data_size(w)) return WEXO_ERROR_USAGE;
  w->installation_data_position = position;
  return WEXO_OK;
}

/* --- What the folder reader takes from the handle --------------------------------------------- */

wexo_source* wexo_installer_source(wexo_installer* w) { return &w->source; }

/* The same as fail, which is static, for callers outside this file. */
wexo_error wexo_installer_fail(wexo_installer* w, wexo_error error, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(w->detail, sizeof w->detail, format, arguments);
  va_end(arguments);
  return error;
}

/* Gives the whole tail in one buffer that the caller then owns and frees. It opens a second block
   on the same bytes, so it may be called before, between or after calls of
   wexo_read_setup_data_tail. */
wexo_error wexo_installer_read_tail(wexo_installer* w, uint32_t min, uint32_t max, uint8_t** out,
                                    uint32_t* size) {
  *out = NULL;
  *size = 0;
  w->detail[0] = '\0';
  wexo_error e = wexo_read_summary(w, NULL);
  if (e != WEXO_OK) return e;
  /* A tail outside the caller's limits is taken to mean that there is no folder, not that there is
     damage. It is found out before any memory is taken for the tail. */
  if (w->tail_size < min || w->tail_size > max) return WEXO_ERROR_NOT_FILES;
  /* The block is read from its start again; the summary record was checked above. */
  wexo_block block;
  block_setup(w, &block, "setup data block", WEXO_ERROR_SETUP_DATA);
  e = wexo_block_open(&block, &w->source, (uint64_t)w->index.setup_data_offset + WEXO_SIGNATURE_SIZE,
                      (uint64_t)w->index.index_offset);
  /* The length field and the summary record, which lie in front of the tail. */
  const uint32_t skip = w->setup_block.plain_size - w->tail_size;
  uint8_t* tail = (uint8_t*)malloc(w->tail_size > 0 ? w->tail_size : 1);
  if (e == WEXO_OK && tail == NULL) e = WEXO_ERROR_MEMORY;
  uint8_t scratch[256];
  for (uint32_t done = 0; e == WEXO_OK && done < skip;) {
    /* The stream cannot jump, so the bytes are decoded and dropped in pieces of at most 256: a
       skip of 600 goes as 256, 256 and 88. */
    const uint32_t n = skip - done < sizeof scratch ? skip - done : (uint32_t)sizeof scratch;
    e = wexo_block_read_exact(&block, scratch, n);
    done += n;
  }
  if (e == WEXO_OK) e = wexo_block_read_exact(&block, tail, w->tail_size);
  size_t more = 0;
  /* Asks for one byte more than should exist, so that the stream is driven to its end. Getting
     none without an error is the expected result. */
  if (e == WEXO_OK) e = wexo_block_read(&block, scratch, 1, &more);
  if (e == WEXO_OK && more != 0)
    e = fail(w, WEXO_ERROR_SETUP_DATA, "the setup data block is longer than its header says");
  wexo_block_close(&block);
  if (e != WEXO_OK) {
    free(tail);
    return passed_on(w, e, "the setup data block");
  }
  *out = tail;
  *size = w->tail_size;
  return WEXO_OK;
}
