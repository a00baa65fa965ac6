/* The folder an installer carries: the manifest read and checked from the setup data tail, and each
 * file's bytes inflated from its run's pieces as a bounded stream with its SHA-256 checked at its
 * end. */
#include "wexo_files.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "wexo_codec.h"
#include "wexo_internal.h"
#include "wexo_manifest.h"
#include "wexo_sha256.h"
#include "wexo_source.h"
#include "wexo_walk.h"

typedef struct entry_place {
  uint32_t offset;   /* the run's first piece, from the installation data's start */
  uint32_t size;     /* the bytes the run's pieces take */
  uint64_t skip;     /* the run's bytes in front of the file's */
  uint64_t plain;    /* at a run's first file: the run's bytes, its files' sizes added up */
  size_t segment;    /* a file split into segments: its first in wexo_files.segments */
  uint32_t segments; /* how many; 0 when it is not split */
} entry_place;

/* One segment of a split file: the bytes its data takes, and the SHA-256 of its content. */
typedef struct segment_place {
  uint32_t size;
  unsigned char sha256[WEXO_SHA256_SIZE];
} segment_place;

struct wexo_files {
  wexo_installer* installer;
  char* strings; /* the product texts and the paths, each behind a NUL */
  wexo_shortcut* shortcuts;
  wexo_file_type* file_types;
  wexo_entry* entries;
  entry_place* places;
  segment_place* segments;
  size_t segment_count, segment_room;
  size_t count;
  uint64_t total_size;
  uint32_t data_size;
  uint32_t version;
  uint32_t run_header; /* the bytes in front of each run's pieces: its codec in version 3, else none */
  wexo_product product;
};

#define INPUT_SIZE 65536u

struct wexo_entry_reader {
  wexo_files* files;
  const wexo_entry* entry;
  size_t run;                    /* the first file of the run the stream is in; (size_t)-1 before any */
  uint64_t at;                   /* the next byte to read, from the installer's start */
  uint64_t data_end;             /* where the run's pieces end */
  uint64_t run_at;               /* the run's bytes the stream has passed */
  uint64_t run_plain;            /* the run's bytes */
  uint64_t skip;                 /* the run's bytes in front of the entry's */
  uint64_t produced;             /* content bytes handed out */
  uint64_t size;                 /* the content bytes this reader hands out: the file's, or one segment's */
  const unsigned char* expected; /* their SHA-256 */
  uint32_t segment;              /* a split file: the segment the stream is in */
  uint32_t last_segment;         /* ... and the last one this reader goes into */
  uint32_t piece;                /* pieces of the run begun */
  uint32_t plain_left;           /* bytes of the current piece still to come */
  uint32_t packed_left;          /* deflated bytes of the current piece not yet read from the file */
  int deflated;                  /* the current piece is a deflate stream */
  int codec;                     /* the run's WEXO_RUN_CODEC_*; -1 before its codec byte is read */
  int zstd;           /* the run is one stream (zstd or LZMA2), read as one piece of all its bytes */
  const uint8_t* zin; /* the frame's bytes read and not yet decoded */
  size_t zin_left;
  wexo_run_decoder* run_decoder;
  wexo_bcj_range* ranges; /* the run's code ranges, for the branch filter */
  size_t range_capacity;
  int stream_ended; /* ... and it has ended */
  int finished;     /* the end was checked: 1 sound, -1 damaged */
  wexo_error error;
  z_stream z;
  int z_live;
  wexo_sha256 hash;
  int hashing; /* hash holds what init took */
  uint8_t* input;
  wexo_progress* progress; /* null, or where handed-out bytes are counted and a stop is asked */
  char detail[512];
};

/* The cursor over the manifest. at never passes size, which lets the bounds checks subtract it
   without wrapping, and it moves past a text or an entry only after that has been accepted, so a
   message names the start of the faulty one. */
typedef struct parse_state {
  wexo_installer* w;
  const uint8_t* m;
  uint32_t size;
  uint32_t at;
  char* strings_end;
} parse_state;

static wexo_error bad(parse_state* s, const char* format, ...) {
  char text[400];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return wexo_installer_fail(s->w, WEXO_ERROR_MANIFEST, "the manifest, at byte %lu: %s", (unsigned long)s->at,
                             text);
}

/* Makes no bounds check of its own. parse_manifest sizes the buffer for every byte of the manifest
   plus one NUL for each entry and product text, and each kept string comes from its own stretch of
   the manifest, so the sum cannot exceed it. */
static const char* keep(parse_state* s, const uint8_t* bytes, size_t n) {
  char* kept = s->strings_end;
  memcpy(kept, bytes, n);
  kept[n] = '\0';
  s->strings_end += n + 1;
  return kept;
}

static wexo_error parse_texts(parse_state* s, wexo_files* f) {
  const char* const* names = wexo_product_text_names;
  const char** fields[WEXO_MANIFEST_TEXT_COUNT];
  unsigned i;
  fields[WEXO_MANIFEST_TEXT_NAME] = &f->product.name;
  fields[WEXO_MANIFEST_TEXT_VERSION] = &f->product.version;
  fields[WEXO_MANIFEST_TEXT_PUBLISHER] = &f->product.publisher;
  fields[WEXO_MANIFEST_TEXT_FOLDER_NAME] = &f->product.folder_name;
  fields[WEXO_MANIFEST_TEXT_APP_ID] = &f->product.app_id;
  fields[WEXO_MANIFEST_TEXT_START_MENU] = &f->product.start_menu;
  for (i = 0; i < WEXO_MANIFEST_TEXT_COUNT; ++i) {
    if (s->size - s->at < 2) return bad(s, "the %s runs past the manifest", names[i]);
    const uint32_t length = wexo_load_u16(s->m + s->at);
    if (length > s->size - s->at - 2) return bad(s, "the %s runs past the manifest", names[i]);
    const uint8_t* text = s->m + s->at + 2;
    const char* fault = wexo_product_text_fault(i, (const char*)text, length);
    if (fault != NULL) return bad(s, "the %s %s", names[i], fault);
    *fields[i] = keep(s, text, length);
    s->at += 2 + length;
  }
  return WEXO_OK;
}

/* The setup options behind the texts, when the flag says they are there. Each record is checked
 * by format/'s rules; a shortcut's program is checked against the entries once they are read. */
static wexo_error parse_options(parse_state* s, wexo_files* f) {
  f->product.url = f->product.help_url = "";
  if ((f->product.flags & WEXO_MANIFEST_FLAG_DESKTOP_SHORTCUT) != 0 && f->product.start_menu[0] == '\0')
    return bad(s, "a file type or a desktop shortcut needs a Start-menu program to open");
  if ((f->product.flags & WEXO_MANIFEST_FLAG_OPTIONS) == 0) return WEXO_OK;
  if (s->size - s->at < 4) return bad(s, "the setup options run past the manifest");
  const uint32_t total = wexo_load_u32(s->m + s->at);
  if (total > s->size - s->at - 4) return bad(s, "the setup options run past the manifest");
  s->at += 4;
  const uint32_t end = s->at + total;
  f->shortcuts = (wexo_shortcut*)calloc(WEXO_OPTION_RECORD_MAX, sizeof *f->shortcuts);
  f->file_types = (wexo_file_type*)calloc(WEXO_OPTION_RECORD_MAX, sizeof *f->file_types);
  if (f->shortcuts == NULL || f->file_types == NULL) return WEXO_ERROR_MEMORY;
  f->product.shortcuts = f->shortcuts;
  f->product.file_types = f->file_types;
  while (s->at < end) {
    if (end - s->at < WEXO_OPTION_HEADER_SIZE) return bad(s, "a setup option runs past the options");
    const unsigned kind = s->m[s->at];
    const uint32_t length = wexo_load_u32(s->m + s->at + 1);
    if (!wexo_option_kind_known(kind))
      return bad(s, "a setup option is of kind %u, which this layout does not have", kind);
    if (length > end - s->at - WEXO_OPTION_HEADER_SIZE) return bad(s, "a setup option runs past the options");
    const uint32_t record_end = s->at + WEXO_OPTION_HEADER_SIZE + length;
    s->at += WEXO_OPTION_HEADER_SIZE;
    if (kind == WEXO_OPTION_LICENSE) {
      const char* fault = wexo_license_fault((const char*)s->m + s->at, length);
      if (fault != NULL) return bad(s, "the license %s", fault);
      if (f->product.license != NULL) return bad(s, "the manifest holds two licenses");
      f->product.license = keep(s, s->m + s->at, length);
      f->product.license_size = length;
      s->at = record_end;
      continue;
    }
    const char* texts[3] = {"", "", ""};
    const unsigned count = wexo_option_text_count(kind);
    for (unsigned i = 0; i < count; ++i) {
      const char* name = wexo_option_text_name(kind, i);
      if (record_end - s->at < 2) return bad(s, "the %s runs past its record", name);
      const uint32_t n = wexo_load_u16(s->m + s->at);
      if (n > record_end - s->at - 2) return bad(s, "the %s runs past its record", name);
      const char* fault = wexo_option_text_fault(kind, i, (const char*)s->m + s->at + 2, n);
      if (fault != NULL) return bad(s, "the %s %s", name, fault);
      texts[i] = keep(s, s->m + s->at + 2, n);
      s->at += 2 + n;
    }
    if (s->at != record_end) return bad(s, "a setup option of kind %u has bytes behind its texts", kind);
    if (kind == WEXO_OPTION_URL || kind == WEXO_OPTION_HELP_URL) {
      const char** url = kind == WEXO_OPTION_URL ? &f->product.url : &f->product.help_url;
      if ((*url)[0] != '\0') return bad(s, "the manifest holds two %ss", wexo_option_text_name(kind, 0));
      *url = texts[0];
    } else if (kind == WEXO_OPTION_SHORTCUT) {
      if (f->product.shortcut_count == WEXO_OPTION_RECORD_MAX)
        return bad(s, "the manifest holds more than %d shortcuts", WEXO_OPTION_RECORD_MAX);
      f->shortcuts[f->product.shortcut_count].program = texts[0];
      f->shortcuts[f->product.shortcut_count++].name = texts[1];
    } else {
      if (f->product.file_type_count == WEXO_OPTION_RECORD_MAX)
        return bad(s, "the manifest holds more than %d file types", WEXO_OPTION_RECORD_MAX);
      for (size_t j = 0; j < f->product.file_type_count; ++j)
        if (wexo_path_fold_compare(f->file_types[j].extension, strlen(f->file_types[j].extension), texts[0],
                                   strlen(texts[0])) == 0)
          return bad(s, "the file type %s is named twice", texts[0]);
      f->file_types[f->product.file_type_count].extension = texts[0];
      f->file_types[f->product.file_type_count].prog_id = texts[1];
      f->file_types[f->product.file_type_count++].description = texts[2];
    }
  }
  /* The first shortcut is the Start-menu program's, which the uninstall entry's icon and the last
   * page's "Start" name; a file type or a desktop shortcut opens it. */
  if (f->product.shortcut_count > 0 && strcmp(f->shortcuts[0].program, f->product.start_menu) != 0)
    return bad(s, "the first shortcut's program \"%s\" is not the Start-menu program",
               f->shortcuts[0].program);
  if (f->product.file_type_count > 0 && f->product.start_menu[0] == '\0')
    return bad(s, "a file type or a desktop shortcut needs a Start-menu program to open");
  return WEXO_OK;
}

/* Whether a shortcut record names a program that is no file of the folder: its path, or null. */
static const char* stray_shortcut(const wexo_files* f) {
  for (size_t k = 0; k < f->product.shortcut_count; ++k) {
    size_t i = 0;
    while (i < f->count && !(f->entries[i].kind == WEXO_ENTRY_FILE &&
                             strcmp(f->entries[i].path, f->shortcuts[k].program) == 0))
      ++i;
    if (i == f->count) return f->shortcuts[k].program;
  }
  return NULL;
}

/* A run as the manifest is read: its data place, its first and last file so far, its bytes. */
typedef struct run_state {
  uint32_t offset, size;
  size_t first, last;
  uint64_t plain;
} run_state;

/* The run an earlier file began at offset, or null; runs begin in the data in the order they come,
 * so their offsets rise. */
static run_state* find_run(run_state* runs, size_t count, uint32_t offset) {
  size_t low = 0, high = count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (runs[middle].offset == offset) return &runs[middle];
    if (runs[middle].offset < offset)
      low = middle + 1;
    else
      high = middle;
  }
  return NULL;
}

/* Each run's pieces take their headers, and none more than its stored form; its first file keeps
 * its length. */
static wexo_error close_runs(parse_state* s, wexo_files* f, const run_state* runs, size_t count) {
  size_t k;
  for (k = 0; k < count; ++k) {
    const run_state* run = &runs[k];
    /* A split file's segments were each held to their own bounds as they were read. */
    if (f->places[run->first].segments == 0 && !wexo_run_data_fits(run->size, run->plain, f->run_header))
      return bad(
          s, "\"%s\" and the files that share its data have %lu bytes of data, which %lu pieces cannot take",
          f->entries[run->first].path, (unsigned long)run->size,
          (unsigned long)wexo_run_piece_count(run->plain));
    f->places[run->first].plain = run->plain;
  }
  return WEXO_OK;
}

static uint64_t fold_hash(const char* path) {
  const size_t n = strlen(path);
  size_t at = 0;
  uint64_t h = 1469598103934665603ull;
  while (at < n) h = (h ^ wexo_fold_next((const unsigned char*)path, n, &at)) * 1099511628211ull;
  return h;
}

/* Two paths Windows takes for one (by the folding of format/wexo_case_fold.h): the later of the
 * first such pair in the manifest's order is named with the earlier. */
static wexo_error refuse_case_twins(parse_state* s, wexo_files* f) {
  size_t room = 16, i;
  while (room < 2 * f->count) room *= 2;
  size_t* slots = (size_t*)malloc(room * sizeof *slots);
  if (slots == NULL) return WEXO_ERROR_MEMORY;
  for (i = 0; i < room; ++i) slots[i] = (size_t)-1;
  wexo_error e = WEXO_OK;
  for (i = 0; i < f->count && e == WEXO_OK; ++i) {
    const char* path = f->entries[i].path;
    size_t j = (size_t)(fold_hash(path) & (room - 1));
    for (; slots[j] != (size_t)-1; j = (j + 1) & (room - 1)) {
      const char* other = f->entries[slots[j]].path;
      if (wexo_path_fold_compare(other, strlen(other), path, strlen(path)) == 0) {
        e = bad(s, "\"%s\" differs from \"%s\" only in case, and a Windows folder holds one of the two", path,
                other);
        break;
      }
    }
    slots[j] = i;
  }
  free(slots);
  return e;
}

/* The segment records behind a split file's path: each one's data within its run's bounds, all of
 * them taking exactly the file's data. */
static wexo_error keep_segments(parse_state* s, wexo_files* f, entry_place* place, const wexo_entry* e,
                                const uint8_t* records, uint32_t count, int n, const char* path) {
  uint64_t sum = 0;
  uint32_t k;
  if (f->segment_count + count > f->segment_room) {
    const size_t room = (f->segment_count + count) * 2;
    segment_place* grown = (segment_place*)realloc(f->segments, room * sizeof *grown);
    if (grown == NULL) return WEXO_ERROR_MEMORY;
    f->segments = grown;
    f->segment_room = room;
  }
  place->segment = f->segment_count;
  place->segments = count;
  for (k = 0; k < count; ++k) {
    segment_place* segment = &f->segments[f->segment_count + k];
    const uint8_t* record = records + (size_t)k * WEXO_SEGMENT_RECORD_SIZE;
    segment->size = wexo_load_u32(record + WEXO_SEGMENT_DATA_SIZE);
    memcpy(segment->sha256, record + WEXO_SEGMENT_SHA256, WEXO_SHA256_SIZE);
    if (!wexo_run_data_fits(segment->size, wexo_segment_plain(e->size, k), f->run_header))
      return bad(s, "segment %lu of \"%.*s\" has %lu bytes of data, which its pieces cannot take",
                 (unsigned long)k, n, path, (unsigned long)segment->size);
    sum += segment->size;
  }
  if (sum != place->size)
    return bad(s, "the segments of \"%.*s\" take %llu bytes of data, not the %lu its entry says", n, path,
               (unsigned long long)sum, (unsigned long)place->size);
  f->segment_count += count;
  return WEXO_OK;
}

static wexo_error parse_entries(parse_state* s, wexo_files* f, uint32_t version, size_t* stack,
                                run_state* runs) {
  size_t depth = 0, i, run_count = 0;
  uint32_t data_at = 0;
  uint64_t total = 0;
  const char* previous = NULL;
  size_t previous_length = 0;
  int start_menu_found = f->product.start_menu[0] == '\0';
  for (i = 0; i < f->count; ++i) {
    wexo_entry* e = &f->entries[i];
    entry_place* place = &f->places[i];
    const uint8_t* p = s->m + s->at;
    if (s->size - s->at < WEXO_ENTRY_FIXED_SIZE)
      return bad(s, "entry %lu runs past the manifest", (unsigned long)i);
    const wexo_manifest_entry fixed = wexo_manifest_entry_decode(p);
    const uint32_t path_length = fixed.path_length;
    if (path_length > s->size - s->at - WEXO_ENTRY_FIXED_SIZE)
      return bad(s, "the path of entry %lu runs past the manifest", (unsigned long)i);
    const char* path = (const char*)p + WEXO_ENTRY_FIXED_SIZE;
    size_t fault_at;
    const char* fault = wexo_path_fault(path, path_length, &fault_at);
    /* The path is shown only once it is known to be printable text. */
    if (fault != NULL)
      return bad(s, "entry %lu: %s (at byte %lu of its path)", (unsigned long)i, fault,
                 (unsigned long)fault_at);
    const int n = (int)path_length;
    fault = wexo_entry_fault(&fixed);
    if (fault != NULL) return bad(s, "\"%.*s\" %s", n, path, fault);
    if (wexo_setup_reserved_path(path, path_length))
      return bad(s, "\"%.*s\" is a name the setup program keeps for itself at the folder's top", n, path);
    if (previous != NULL && wexo_path_order(previous, previous_length, path, path_length) >= 0)
      return bad(s, "\"%.*s\" is out of order or named twice", n, path);
    /* The folder an entry lies in must stand open: an earlier folder entry on the way down to it. */
    const size_t parent = wexo_path_parent_length(path, path_length);
    while (depth > 0) {
      const wexo_entry* top = &f->entries[stack[depth - 1]];
      if (strlen(top->path) == parent && memcmp(top->path, path, parent) == 0) break;
      --depth;
    }
    if (parent > 0 && depth == 0) return bad(s, "\"%.*s\" comes without its folder in front of it", n, path);
    e->kind = fixed.kind == WEXO_ENTRY_KIND_FILE ? WEXO_ENTRY_FILE : WEXO_ENTRY_FOLDER;
    e->attributes = fixed.attributes;
    e->size = fixed.size;
    e->write_time = fixed.write_time;
    e->run = i;
    e->run_next = f->count;
    memcpy(e->sha256, fixed.sha256, WEXO_SHA256_SIZE);
    place->offset = fixed.data_offset;
    place->size = fixed.data_size;
    /* A file with content begins a run where the data so far ends, or continues the run an earlier
     * file began; a folder or an empty file takes no data. */
    run_state* run = NULL;
    if (e->kind == WEXO_ENTRY_FILE && e->size > 0 && place->offset < data_at) {
      run = find_run(runs, run_count, place->offset);
      if (run == NULL || run->size != place->size)
        return bad(
            s,
            "\"%.*s\" has its data at %lu, neither where the data so far ends (%lu) nor that of a run an "
            "earlier file began",
            n, path, (unsigned long)place->offset, (unsigned long)data_at);
      if (!wexo_manifest_runs_shared(version))
        return bad(
            s, "\"%.*s\" shares the run \"%s\" began, but a manifest of version 1 has one file in each run",
            n, path, f->entries[run->first].path);
      if (f->places[run->first].segments > 0)
        return bad(s, "\"%.*s\" shares the data of \"%s\", which is split into segments", n, path,
                   f->entries[run->first].path);
    } else if (place->offset != data_at) {
      return bad(s, "\"%.*s\" has its data at %lu, not where the data so far ends (%lu)", n, path,
                 (unsigned long)place->offset, (unsigned long)data_at);
    } else if (place->size > f->data_size - data_at) {
      return bad(s, "\"%.*s\" has data past the end of the installation data", n, path);
    }
    const uint32_t segments = e->kind == WEXO_ENTRY_FILE ? wexo_segment_count(version, e->size) : 0;
    const uint32_t records = segments * WEXO_SEGMENT_RECORD_SIZE;
    place->segments = 0;
    if (segments > 0) {
      if (run != NULL)
        return bad(s, "\"%.*s\" is split into segments, but shares the data of \"%s\"", n, path,
                   f->entries[run->first].path);
      if (records > s->size - s->at - WEXO_ENTRY_FIXED_SIZE - path_length)
        return bad(s, "the %lu segment records of \"%.*s\" run past the manifest", (unsigned long)segments, n,
                   path);
      const wexo_error kept =
          keep_segments(s, f, place, e, p + WEXO_ENTRY_FIXED_SIZE + path_length, segments, n, path);
      if (kept != WEXO_OK) return kept;
    }
    if (e->kind == WEXO_ENTRY_FILE) {
      if (e->size > 0 && run == NULL) {
        run = &runs[run_count++];
        run->offset = place->offset;
        run->size = place->size;
        run->first = run->last = i;
        run->plain = 0;
        data_at += place->size;
      } else if (e->size > 0) {
        f->entries[run->last].run_next = i;
        run->last = i;
      }
      if (run != NULL) {
        e->run = run->first;
        place->skip = run->plain;
        run->plain += e->size;
      }
      total += e->size;
    }
    e->path = keep(s, p + WEXO_ENTRY_FIXED_SIZE, path_length);
    if (e->kind == WEXO_ENTRY_FOLDER) {
      if (depth > WEXO_ENTRY_PATH_MAX / 2) return bad(s, "\"%.*s\" lies too deep", n, path);
      stack[depth++] = i;
    } else if (!start_menu_found && strcmp(e->path, f->product.start_menu) == 0) {
      start_menu_found = 1;
    }
    previous = e->path;
    previous_length = path_length;
    s->at += WEXO_ENTRY_FIXED_SIZE + path_length + records;
  }
  const wexo_error closed = close_runs(s, f, runs, run_count);
  if (closed != WEXO_OK) return closed;
  if (data_at != f->data_size)
    return bad(s, "the entries' data ends at %lu, but the installation data is %lu bytes",
               (unsigned long)data_at, (unsigned long)f->data_size);
  if (s->at != s->size)
    return bad(s, "%lu bytes stand behind the last entry", (unsigned long)(s->size - s->at));
  if (total != f->total_size)
    return bad(s, "the files' sizes add up to %llu, not the %llu the header says", (unsigned long long)total,
               (unsigned long long)f->total_size);
  if (!start_menu_found)
    return bad(s, "the Start-menu program \"%s\" is no file of the folder", f->product.start_menu);
  const char* stray = stray_shortcut(f);
  if (stray != NULL) return bad(s, "the shortcut's program \"%s\" is no file of the folder", stray);
  return refuse_case_twins(s, f);
}

static wexo_error parse_manifest(wexo_installer* w, wexo_files* f, const uint8_t* m, uint32_t size) {
  parse_state s;
  s.w = w;
  s.m = m;
  s.size = size;
  s.at = 0;
  if (!wexo_manifest_signed(m, size)) return WEXO_ERROR_NOT_FILES;
  /* Signed, the tail is a manifest: one cut inside its header is a damaged one. */
  if (size < WEXO_MANIFEST_HEADER_SIZE)
    return bad(&s, "it is cut inside its %d-byte header, at %lu bytes", WEXO_MANIFEST_HEADER_SIZE,
               (unsigned long)size);
  const wexo_manifest_header header = wexo_manifest_header_decode(m);
  s.at = WEXO_MANIFEST_VERSION_FIELD;
  if (!wexo_manifest_version_known(header.version))
    return bad(&s, "its layout is version %lu; this library reads versions 1 to %d",
               (unsigned long)header.version, WEXO_MANIFEST_VERSION);
  s.at = WEXO_MANIFEST_ENTRY_COUNT;
  const uint32_t count = header.entry_count;
  /* Checked before anything is allocated for the entries. */
  if (!wexo_manifest_count_fits(count, size))
    return bad(&s, "it claims %lu entries, more than it can hold", (unsigned long)count);
  f->count = count;
  f->version = header.version;
  f->run_header = wexo_manifest_run_header(header.version);
  f->total_size = header.total_size;
  f->data_size = header.data_size;
  s.at = WEXO_MANIFEST_DATA_SIZE;
  if (f->data_size != wexo_installation_data_size(w))
    return bad(&s, "it describes %lu bytes of installation data, but the installer holds %lu",
               (unsigned long)f->data_size, (unsigned long)wexo_installation_data_size(w));
  s.at = WEXO_MANIFEST_FLAGS;
  f->product.flags = header.flags;
  if (!wexo_manifest_flags_known(header.flags))
    return bad(&s, "it has flag bits 0x%08lX this layout does not have", (unsigned long)f->product.flags);
  s.at = WEXO_MANIFEST_HEADER_SIZE;

  /* Every string of the options takes at least two bytes of the manifest besides its own. */
  f->strings = (char*)malloc((size_t)size + count + WEXO_MANIFEST_TEXT_COUNT + size / 2 + 1);
  f->entries = (wexo_entry*)calloc(count > 0 ? count : 1, sizeof *f->entries);
  f->places = (entry_place*)calloc(count > 0 ? count : 1, sizeof *f->places);
  size_t* stack = (size_t*)malloc((WEXO_ENTRY_PATH_MAX / 2 + 1) * sizeof *stack);
  run_state* runs = (run_state*)malloc((count > 0 ? count : 1) * sizeof *runs);
  wexo_error e = WEXO_OK;
  if (f->strings == NULL || f->entries == NULL || f->places == NULL || stack == NULL || runs == NULL)
    e = WEXO_ERROR_MEMORY;
  s.strings_end = f->strings;
  if (e == WEXO_OK) e = parse_texts(&s, f);
  if (e == WEXO_OK) e = parse_options(&s, f);
  if (e == WEXO_OK) e = parse_entries(&s, f, header.version, stack, runs);
  free(runs);
  free(stack);
  return e;
}

wexo_error wexo_open_files(wexo_installer* w, wexo_files** out) {
  if (out != NULL) *out = NULL;
  if (w == NULL || out == NULL) return WEXO_ERROR_USAGE;
  uint8_t* manifest = NULL;
  uint32_t size = 0;
  wexo_error e = wexo_installer_read_tail(w, 0, WEXO_MANIFEST_SIZE_MAX, &manifest, &size);
  if (e == WEXO_ERROR_NOT_FILES)
    return wexo_installer_fail(
        w, e, "the setup data tail is no manifest (the installer was not packed with --files)");
  if (e != WEXO_OK) return e;
  wexo_files* f = (wexo_files*)calloc(1, sizeof *f);
  if (f == NULL) {
    free(manifest);
    return WEXO_ERROR_MEMORY;
  }
  f->installer = w;
  e = parse_manifest(w, f, manifest, size);
  free(manifest);
  if (e == WEXO_ERROR_NOT_FILES)
    wexo_installer_fail(w, e,
                        "the setup data tail is no manifest (the installer was not packed with --files)");
  if (e == WEXO_ERROR_MEMORY) wexo_installer_fail(w, e, "the manifest: %s", wexo_error_text(e));
  if (e != WEXO_OK) {
    wexo_files_close(f);
    return e;
  }
  *out = f;
  return WEXO_OK;
}

void wexo_files_close(wexo_files* f) {
  if (f == NULL) return;
  free(f->strings);
  free(f->shortcuts);
  free(f->file_types);
  free(f->entries);
  free(f->places);
  free(f->segments);
  free(f);
}

const wexo_product* wexo_files_product(const wexo_files* f) { return f != NULL ? &f->product : NULL; }
size_t wexo_files_count(const wexo_files* f) { return f != NULL ? f->count : 0; }
const wexo_entry* wexo_files_entry(const wexo_files* f, size_t i) {
  return f != NULL && i < f->count ? &f->entries[i] : NULL;
}
uint64_t wexo_files_total_size(const wexo_files* f) { return f != NULL ? f->total_size : 0; }
uint32_t wexo_files_version(const wexo_files* f) { return f != NULL ? f->version : 0; }
wexo_installer* wexo_files_installer(const wexo_files* f) { return f != NULL ? f->installer : NULL; }

uint64_t wexo_files_run_window(wexo_files* f, size_t i) {
  const uint64_t most = wexo_run_window(WEXO_RUN_CODEC_LZMA2, NULL, 0);
  if (f == NULL || i >= f->count || f->entries[i].kind != WEXO_ENTRY_FILE) return most;
  if (f->run_header == 0) return 0;
  const entry_place* place = &f->places[f->entries[i].run];
  const uint64_t size = place->segments > 0 ? f->segments[place->segment].size : place->size;
  uint64_t at = (uint64_t)wexo_index_of(f->installer)->disk_data_offset + place->offset;
  wexo_source* source = wexo_installer_source(f->installer);
  /* The codec byte, then the code ranges' count when filtered, then the stream's first bytes: a
   * zstd frame header is at most 18. */
  uint8_t head[18];
  if (size == 0) return 0; /* an empty file's run: nothing to decode */
  if (wexo_source_read(source, at, head, 1) != WEXO_OK) return most;
  const unsigned codec = head[0];
  if (codec == WEXO_RUN_CODEC_PIECES) return 0;
  uint64_t left = size - 1;
  ++at;
  if (wexo_run_codec_filtered(codec)) {
    if (left < 4 || wexo_source_read(source, at, head, 4) != WEXO_OK) return most;
    const uint64_t ranges = (uint64_t)wexo_load_u32(head) * WEXO_BCJ_RANGE_SIZE;
    if (ranges + 4 > left) return most;
    at += 4 + ranges;
    left -= 4 + ranges;
  }
  const size_t n = left < sizeof head ? (size_t)left : sizeof head;
  if (wexo_source_read(source, at, head, n) != WEXO_OK) return most;
  return wexo_run_window(codec, head, n);
}

/* --- One entry's content ------------------------------------------------------------------------ */

static wexo_error reader_fail(wexo_entry_reader* r, wexo_error error, const char* format, ...) {
  char text[300];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  snprintf(r->detail, sizeof r->detail, "%s: %s", r->entry->path, text);
  r->error = error;
  /* Makes the failure stick: wexo_entry_read returns the same error from now on, and place_reader
     starts the run from its beginning, as the position in the stream no longer means anything. */
  r->finished = -1;
  return error;
}

static void release_hash(wexo_entry_reader* r) {
  /* Finishing the hash is what gives back whatever init took, even when the digest is of no use.
     The flag keeps it from being finished twice. */
  unsigned char ignored[WEXO_SHA256_SIZE];
  if (r->hashing) wexo_sha256_final(&r->hash, ignored);
  r->hashing = 0;
}

/* The stream at the start of a run's data (or a segment's, which is laid out as one): size bytes at
 * at, plain bytes of content. */
static void begin_run_data(wexo_entry_reader* r, uint64_t at, uint32_t size, uint64_t plain) {
  r->at = at;
  r->data_end = at + size;
  r->run_at = 0;
  r->run_plain = plain;
  r->piece = 0;
  r->plain_left = 0;
  r->packed_left = 0;
  r->deflated = 0;
  r->stream_ended = 0;
  r->codec = r->files->run_header != 0 ? -1 : WEXO_RUN_CODEC_PIECES;
  r->zstd = 0;
  r->zin_left = 0;
}

/* Puts the reader on entry i: on in the stream when i lies ahead in the run it is reading, else at
 * the start of i's run. */
static void place_reader(wexo_entry_reader* r, size_t i) {
  wexo_files* f = r->files;
  const entry_place* place = &f->places[i];
  release_hash(r);
  /* A split file's stream is never gone on in: its reader may have stood on one segment alone. */
  if (r->finished < 0 || r->run != f->entries[i].run || r->run_at > place->skip || place->segments > 0) {
    const uint64_t data_start = (uint64_t)wexo_index_of(f->installer)->disk_data_offset;
    r->run = f->entries[i].run;
    if (place->segments > 0)
      begin_run_data(r, data_start + place->offset, f->segments[place->segment].size,
                     wexo_segment_plain(f->entries[i].size, 0));
    else
      begin_run_data(r, data_start + place->offset, place->size, f->places[r->run].plain);
  }
  r->entry = &f->entries[i];
  r->size = f->entries[i].size;
  r->expected = f->entries[i].sha256;
  r->segment = 0;
  r->last_segment = place->segments > 0 ? place->segments - 1 : 0;
  r->skip = place->skip;
  r->produced = 0;
  r->finished = 0;
  r->error = WEXO_OK;
  r->detail[0] = '\0';
  wexo_sha256_init(&r->hash);
  r->hashing = 1;
}

wexo_error wexo_entry_open(wexo_files* f, size_t i, wexo_entry_reader** out) {
  if (out != NULL) *out = NULL;
  if (f == NULL || out == NULL || i >= f->count || f->entries[i].kind != WEXO_ENTRY_FILE)
    return WEXO_ERROR_USAGE;
  wexo_entry_reader* r = (wexo_entry_reader*)calloc(1, sizeof *r);
  if (r == NULL) return WEXO_ERROR_MEMORY;
  r->input = (uint8_t*)malloc(INPUT_SIZE);
  if (r->input == NULL || inflateInit2(&r->z, -15) != Z_OK) {
    free(r->input);
    free(r);
    return WEXO_ERROR_MEMORY;
  }
  r->z_live = 1;
  r->files = f;
  r->run = (size_t)-1;
  place_reader(r, i);
  *out = r;
  return WEXO_OK;
}

uint32_t wexo_entry_segments(const wexo_files* f, size_t i) {
  if (f == NULL || i >= f->count || f->entries[i].kind != WEXO_ENTRY_FILE) return 0;
  return f->places[i].segments > 0 ? f->places[i].segments : 1;
}

wexo_error wexo_entry_open_segment(wexo_files* f, size_t i, uint32_t k, wexo_entry_reader** out) {
  if (out != NULL) *out = NULL;
  if (out == NULL || k >= wexo_entry_segments(f, i)) return WEXO_ERROR_USAGE;
  const wexo_error e = wexo_entry_open(f, i, out);
  const entry_place* place = &f->places[i];
  if (e != WEXO_OK || place->segments == 0) return e;
  wexo_entry_reader* r = *out;
  uint64_t at = (uint64_t)wexo_index_of(f->installer)->disk_data_offset + place->offset;
  for (uint32_t j = 0; j < k; ++j) at += f->segments[place->segment + j].size;
  begin_run_data(r, at, f->segments[place->segment + k].size, wexo_segment_plain(f->entries[i].size, k));
  r->segment = r->last_segment = k;
  r->size = wexo_segment_plain(f->entries[i].size, k);
  r->expected = f->segments[place->segment + k].sha256;
  return WEXO_OK;
}

wexo_error wexo_entry_reopen(wexo_entry_reader* r, size_t i) {
  if (r == NULL || i >= r->files->count || r->files->entries[i].kind != WEXO_ENTRY_FILE)
    return WEXO_ERROR_USAGE;
  place_reader(r, i);
  return WEXO_OK;
}

static wexo_error read_at(wexo_entry_reader* r, void* destination, size_t count) {
  const wexo_error e =
      wexo_source_read(wexo_installer_source(r->files->installer), r->at, destination, count);
  if (e != WEXO_OK)
    return reader_fail(r, e, "piece %lu at offset %llu cannot be read", (unsigned long)r->piece,
                       (unsigned long long)r->at);
  r->at += count;
  return WEXO_OK;
}

/* The code ranges in front of a filtered run's frame: rising, apart, within the run. */
static wexo_error read_ranges(wexo_entry_reader* r, size_t* count) {
  uint8_t field[WEXO_BCJ_RANGE_SIZE];
  if (r->data_end - r->at < 4)
    return reader_fail(r, WEXO_ERROR_DATA, "its run's code ranges run past its data");
  wexo_error e = read_at(r, field, 4);
  if (e != WEXO_OK) return e;
  const uint32_t n = wexo_load_u32(field);
  if (n > WEXO_BCJ_RANGE_MAX || n > (r->data_end - r->at) / WEXO_BCJ_RANGE_SIZE)
    return reader_fail(r, WEXO_ERROR_DATA, "its run claims %lu code ranges, more than its data holds",
                       (unsigned long)n);
  if (n > r->range_capacity) {
    wexo_bcj_range* grown = (wexo_bcj_range*)realloc(r->ranges, n * sizeof *grown);
    if (grown == NULL) return reader_fail(r, WEXO_ERROR_MEMORY, "no memory for its run's code ranges");
    r->ranges = grown;
    r->range_capacity = n;
  }
  uint64_t end = 0;
  for (uint32_t k = 0; k < n; ++k) {
    e = read_at(r, field, sizeof field);
    if (e != WEXO_OK) return e;
    r->ranges[k].offset = wexo_load_u32(field);
    r->ranges[k].size = wexo_load_u32(field + 4);
    if (r->ranges[k].offset < end || r->ranges[k].size == 0 ||
        (uint64_t)r->ranges[k].offset + r->ranges[k].size > r->run_plain)
      return reader_fail(r, WEXO_ERROR_DATA, "its run's code range %lu is out of order or past the run",
                         (unsigned long)k);
    end = (uint64_t)r->ranges[k].offset + r->ranges[k].size;
  }
  *count = n;
  return WEXO_OK;
}

/* A run in one stream is one piece of all its bytes. */
static wexo_error begin_frame(wexo_entry_reader* r) {
  if (r->run_plain > UINT32_MAX)
    return reader_fail(r, WEXO_ERROR_DATA, "its run holds %llu bytes, more than a run in one stream may",
                       (unsigned long long)r->run_plain);
  if (r->run_decoder == NULL && (r->run_decoder = wexo_run_decoder_new()) == NULL)
    return reader_fail(r, WEXO_ERROR_MEMORY, "no memory for the run's decoder");
  size_t range_count = 0;
  if (wexo_run_codec_filtered((unsigned)r->codec)) {
    const wexo_error e = read_ranges(r, &range_count);
    if (e != WEXO_OK) return e;
  }
  const char* fault = wexo_run_decoder_begin(r->run_decoder, (unsigned)r->codec, r->ranges, range_count);
  if (fault != NULL) return reader_fail(r, WEXO_ERROR_DATA, "%s", fault);
  r->zstd = 1;
  r->piece = 1;
  r->plain_left = (uint32_t)r->run_plain;
  r->packed_left = (uint32_t)(r->data_end - r->at);
  r->zin_left = 0;
  r->stream_ended = 0;
  return WEXO_OK;
}

/* Version 3: the codec byte in front of the run. */
static wexo_error begin_run(wexo_entry_reader* r) {
  uint8_t codec;
  if (r->data_end - r->at < WEXO_RUN_CODEC_SIZE)
    return reader_fail(r, WEXO_ERROR_DATA, "its run has no codec byte");
  const wexo_error e = read_at(r, &codec, sizeof codec);
  if (e != WEXO_OK) return e;
  if (codec != WEXO_RUN_CODEC_PIECES && !wexo_run_codec_streamed(codec))
    return reader_fail(r, WEXO_ERROR_DATA,
                       "its run at offset %llu has codec %u, which this library does not know",
                       (unsigned long long)(r->at - 1), (unsigned)codec);
  r->codec = codec;
  return codec == WEXO_RUN_CODEC_PIECES ? WEXO_OK : begin_frame(r);
}

static wexo_error begin_piece(wexo_entry_reader* r) {
  if (r->codec < 0) {
    const wexo_error e = begin_run(r);
    if (e != WEXO_OK || r->zstd) return e;
  }
  const uint32_t plain = wexo_piece_length(r->run_plain - r->run_at);
  /* Between pieces, so that a stop is never later than one piece's work. */
  if (r->progress != NULL && wexo_progress_cancelled(r->progress))
    return reader_fail(r, WEXO_ERROR_CANCELLED, "stopped before piece %lu", (unsigned long)r->piece);
  if (r->data_end - r->at < WEXO_PIECE_HEADER_SIZE)
    return reader_fail(r, WEXO_ERROR_DATA, "piece %lu's header lies past the file's data",
                       (unsigned long)r->piece);
  uint8_t header[WEXO_PIECE_HEADER_SIZE];
  const wexo_error e = read_at(r, header, sizeof header);
  if (e != WEXO_OK) return e;
  const uint32_t packed = wexo_load_u32(header);
  const uint64_t room = r->data_end - r->at;
  ++r->piece;
  r->plain_left = plain;
  r->deflated = wexo_piece_deflated(packed);
  const char* fault = wexo_piece_fault(packed, plain, room);
  if (fault != NULL)
    return reader_fail(r, WEXO_ERROR_DATA, "piece %lu at offset %llu (PackedSize %lu) %s",
                       (unsigned long)r->piece - 1, (unsigned long long)(r->at - WEXO_PIECE_HEADER_SIZE),
                       (unsigned long)packed, fault);
  if (!r->deflated) return WEXO_OK;
  r->packed_left = packed;
  r->stream_ended = 0;
  r->z.avail_in = 0;
  if (inflateReset(&r->z) != Z_OK) return reader_fail(r, WEXO_ERROR_ZLIB, "inflateReset failed");
  return WEXO_OK;
}

/* Inflates into out (at most count, within the piece); count 0 runs the stream to its end. */
static wexo_error inflate_some(wexo_entry_reader* r, uint8_t* out, size_t count, size_t* made) {
  uint8_t beyond;
  *made = 0;
  for (;;) {
    if (r->z.avail_in == 0 && r->packed_left > 0) {
      const uint32_t n = r->packed_left < INPUT_SIZE ? r->packed_left : INPUT_SIZE;
      const wexo_error e = read_at(r, r->input, n);
      if (e != WEXO_OK) return e;
      r->packed_left -= n;
      r->z.next_in = r->input;
      r->z.avail_in = n;
    }
    const int checking_end = count == 0;
    r->z.next_out = checking_end ? &beyond : out + *made;
    r->z.avail_out = checking_end ? 1u : (uInt)(count - *made);
    const int z = inflate(&r->z, Z_NO_FLUSH);
    const size_t produced = (checking_end ? 1u : (size_t)(count - *made)) - r->z.avail_out;
    if (checking_end && produced != 0)
      return reader_fail(r, WEXO_ERROR_DATA, "piece %lu inflates to more than its bytes",
                         (unsigned long)r->piece - 1);
    if (!checking_end) *made += produced;
    if (z == Z_STREAM_END) {
      r->stream_ended = 1;
      if (r->z.avail_in != 0 || r->packed_left != 0)
        return reader_fail(r, WEXO_ERROR_DATA, "piece %lu has bytes behind its deflate stream",
                           (unsigned long)r->piece - 1);
      if (!checking_end && *made < count)
        return reader_fail(r, WEXO_ERROR_DATA, "piece %lu inflates to fewer bytes than it holds",
                           (unsigned long)r->piece - 1);
      return WEXO_OK;
    }
    if (z != Z_OK && z != Z_BUF_ERROR)
      return reader_fail(r, WEXO_ERROR_DATA, "piece %lu does not inflate (%s)", (unsigned long)r->piece - 1,
                         r->z.msg != NULL ? r->z.msg : "zlib error");
    if (!checking_end && *made == count) return WEXO_OK;
    if (z == Z_BUF_ERROR && r->z.avail_in == 0 && r->packed_left == 0)
      return reader_fail(r, WEXO_ERROR_DATA, "piece %lu's deflate stream is cut short",
                         (unsigned long)r->piece - 1);
  }
}

/* Decodes into out (at most count, within the run); count 0 runs the frame to its end. */
static wexo_error decode_some(wexo_entry_reader* r, uint8_t* out, size_t count, size_t* made) {
  uint8_t beyond;
  const int checking_end = count == 0;
  *made = 0;
  /* A frame is one piece of the whole run: a stop is looked at before each block of output, so that
   * it never waits for the run's end. */
  if (!checking_end && r->progress != NULL && wexo_progress_cancelled(r->progress))
    return reader_fail(r, WEXO_ERROR_CANCELLED, "stopped at byte %llu of its run",
                       (unsigned long long)r->run_at);
  for (;;) {
    if (r->zin_left == 0 && r->packed_left > 0) {
      const uint32_t n = r->packed_left < INPUT_SIZE ? r->packed_left : INPUT_SIZE;
      const wexo_error e = read_at(r, r->input, n);
      if (e != WEXO_OK) return e;
      r->packed_left -= n;
      r->zin = r->input;
      r->zin_left = n;
    }
    size_t got = 0;
    int ended = 0;
    const size_t input_before = r->zin_left;
    const char* fault =
        wexo_run_decoder_read(r->run_decoder, &r->zin, &r->zin_left, checking_end ? &beyond : out + *made,
                              checking_end ? 1u : count - *made, &got, &ended);
    if (fault != NULL) return reader_fail(r, WEXO_ERROR_DATA, "its run's stream does not decode (%s)", fault);
    if (checking_end && got != 0)
      return reader_fail(r, WEXO_ERROR_DATA, "its run decodes to more bytes than its files hold");
    *made += got;
    if (ended) {
      r->stream_ended = 1;
      if (r->zin_left != 0 || r->packed_left != 0)
        return reader_fail(r, WEXO_ERROR_DATA, "its run has bytes behind its stream");
      if (!checking_end && *made < count)
        return reader_fail(r, WEXO_ERROR_DATA, "its run decodes to fewer bytes than its files hold");
      return WEXO_OK;
    }
    if (!checking_end && *made == count) return WEXO_OK;
    if (got == 0 && r->zin_left == input_before && (r->packed_left == 0 || r->zin_left != 0))
      return reader_fail(r, WEXO_ERROR_DATA, "its run's stream is cut short");
  }
}

static wexo_error end_piece(wexo_entry_reader* r) {
  size_t made;
  if (r->zstd && !r->stream_ended) return decode_some(r, NULL, 0, &made);
  if (r->deflated && !r->stream_ended) return inflate_some(r, NULL, 0, &made);
  return WEXO_OK;
}

/* A split file read whole: from the end of one segment's data to the start of the next one's. */
static wexo_error next_segment(wexo_entry_reader* r) {
  const entry_place* place = &r->files->places[r->run];
  if (r->at != r->data_end)
    return reader_fail(r, WEXO_ERROR_DATA, "%llu bytes of data stand behind segment %lu",
                       (unsigned long long)(r->data_end - r->at), (unsigned long)r->segment);
  ++r->segment;
  begin_run_data(r, r->at, r->files->segments[place->segment + r->segment].size,
                 wexo_segment_plain(r->entry->size, r->segment));
  return WEXO_OK;
}

/* The next at most count bytes of the run into to, from the piece the stream is in or the next. */
static wexo_error advance(wexo_entry_reader* r, uint8_t* to, size_t count, size_t* made) {
  wexo_error e = WEXO_OK;
  *made = 0;
  if (r->plain_left == 0) {
    if (r->piece > 0) e = end_piece(r);
    if (e == WEXO_OK && r->run_at == r->run_plain && r->segment < r->last_segment) e = next_segment(r);
    if (e == WEXO_OK) e = begin_piece(r);
    if (e != WEXO_OK) return e;
  }
  const size_t want = count < r->plain_left ? count : r->plain_left;
  *made = want;
  e = r->zstd       ? decode_some(r, to, want, made)
      : r->deflated ? inflate_some(r, to, want, made)
                    : read_at(r, to, want);
  if (e != WEXO_OK) return e;
  r->plain_left -= (uint32_t)*made;
  r->run_at += *made;
  return WEXO_OK;
}

/* Passes the run's bytes in front of the entry, inflated and dropped. */
static wexo_error reach_entry(wexo_entry_reader* r) {
  uint8_t dropped[4096];
  /* Stops exactly at the entry's first byte, because each step is cut to what is left. Once the
     entry has begun, run_at is at or past skip and the loop does nothing. */
  while (r->run_at < r->skip) {
    size_t made = 0;
    const uint64_t left = r->skip - r->run_at;
    const wexo_error e = advance(r, dropped, left < sizeof dropped ? (size_t)left : sizeof dropped, &made);
    if (e != WEXO_OK) return e;
  }
  return WEXO_OK;
}

static wexo_error finish(wexo_entry_reader* r) {
  unsigned char digest[WEXO_SHA256_SIZE];
  wexo_error e = WEXO_OK;
  /* The piece's end when the file ends with it; the run's end when the file is its last. */
  if (r->plain_left == 0 && r->piece > 0) e = end_piece(r);
  if (e != WEXO_OK) return e;
  if (r->run_at == r->run_plain && r->at != r->data_end)
    return reader_fail(r, WEXO_ERROR_DATA, "%llu bytes of data stand behind its last piece",
                       (unsigned long long)(r->data_end - r->at));
  r->hashing = 0;
  if (!wexo_sha256_final(&r->hash, digest))
    return reader_fail(r, WEXO_ERROR_DIGEST, "the system's SHA-256 failed, so its content cannot be checked");
  if (memcmp(digest, r->expected, sizeof digest) != 0 && r->expected != r->entry->sha256)
    return reader_fail(r, WEXO_ERROR_DIGEST,
                       "segment %lu of its content does not have the SHA-256 the manifest keeps",
                       (unsigned long)r->segment);
  if (memcmp(digest, r->expected, sizeof digest) != 0)
    return reader_fail(r, WEXO_ERROR_DIGEST, "its content does not have the SHA-256 the manifest keeps");
  r->finished = 1;
  return WEXO_OK;
}

wexo_error wexo_entry_read(wexo_entry_reader* r, void* destination, size_t count, size_t* got) {
  if (got != NULL) *got = 0;
  if (r == NULL || got == NULL || (destination == NULL && count > 0)) return WEXO_ERROR_USAGE;
  if (r->finished < 0) return r->error;
  uint8_t* to = (uint8_t*)destination;
  size_t done = 0;
  wexo_error e = WEXO_OK;
  if (r->finished == 0 && (e = reach_entry(r)) != WEXO_OK) return e;
  while (r->finished == 0 && done < count && r->produced < r->size) {
    const uint64_t left = r->size - r->produced;
    size_t made = 0;
    e = advance(r, to + done, count - done < left ? count - done : (size_t)left, &made);
    if (e != WEXO_OK) return e;
    wexo_sha256_update(&r->hash, to + done, made);
    done += made;
    r->produced += made;
  }
  if (r->finished == 0 && r->produced == r->size && (e = finish(r)) != WEXO_OK) return e;
  r->detail[0] = '\0';
  *got = done;
  if (r->progress != NULL && done > 0) wexo_progress_add(r->progress, done);
  return WEXO_OK;
}

const char* wexo_entry_error_detail(const wexo_entry_reader* r) { return r != NULL ? r->detail : ""; }

int wexo_entry_checked(const wexo_entry_reader* r) { return r != NULL && r->finished == 1; }

void wexo_entry_set_progress(wexo_entry_reader* r, wexo_progress* progress) {
  if (r != NULL) r->progress = progress;
}

void wexo_entry_close(wexo_entry_reader* r) {
  if (r == NULL) return;
  release_hash(r);
  if (r->z_live) inflateEnd(&r->z);
  wexo_run_decoder_free(r->run_decoder);
  free(r->ranges);
  free(r->input);
  free(r);
}
