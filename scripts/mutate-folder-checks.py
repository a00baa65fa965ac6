#!/usr/bin/env python3
"""Removes or weakens each check of a packed folder's readers in turn (sdk/, format/), rebuilds the
host tree and runs the tests that pin them (the crafted folders' table in tests/sdk and tests/cli,
the folder reader's own tests, the zstd and LZMA2 runs', the segments' and the digest record's): each mutation must make a
test fail, or hang until its time limit, which counts as a failure too. The sources are put back after each one.

  python3 scripts/mutate-folder-checks.py [NAME...]     (names from the table below; all by default)

Needs a configured host tree (cmake --preset host); takes about an hour for all, most of it rebuilding
what includes format/ after each change there.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOGS = os.path.join(ROOT, "build", "mutations")
M = [
 # (name, file, old, new)
 ("cut header", "sdk/wexo_files.c", "if (size < WEXO_MANIFEST_HEADER_SIZE)\n    return bad(", "if (0)\n    return bad("),
 ("version low", "format/wexo_manifest.h", "return version >= WEXO_MANIFEST_VERSION_ONE_FILE_RUNS && version <= WEXO_MANIFEST_VERSION;", "return version <= WEXO_MANIFEST_VERSION;"),
 ("version high", "format/wexo_manifest.h", "return version >= WEXO_MANIFEST_VERSION_ONE_FILE_RUNS && version <= WEXO_MANIFEST_VERSION;", "return version >= WEXO_MANIFEST_VERSION_ONE_FILE_RUNS;"),
 ("run codec by version", "format/wexo_manifest.h", "return version > WEXO_MANIFEST_VERSION_PIECES ? WEXO_RUN_CODEC_SIZE : 0;", "return version >= WEXO_MANIFEST_VERSION_PIECES ? WEXO_RUN_CODEC_SIZE : 0;"),
 ("count fits", "sdk/wexo_files.c", "if (!wexo_manifest_count_fits(count, size))", "if (count > WEXO_MANIFEST_ENTRY_MAX)"),
 ("data size", "sdk/wexo_files.c", "if (f->data_size != wexo_installation_data_size(w))", "if (0)"),
 ("flags", "sdk/wexo_files.c", "if (!wexo_manifest_flags_known(header.flags))", "if (0)"),
 ("text runs past", "sdk/wexo_files.c", "if (length > s->size - s->at - 2) return bad(", "if (0) return bad("),
 ("text length cap", "format/wexo_manifest.h", "wexo_product_text_fault(unsigned which, const char* text, size_t n) {\n  size_t at;\n  if (n > WEXO_MANIFEST_TEXT_MAX)", "wexo_product_text_fault(unsigned which, const char* text, size_t n) {\n  size_t at;\n  if (0)"),
 ("text utf8/control", "format/wexo_manifest.h", 'if (!wexo_utf8_text_sound((const unsigned char*)text, n)) return "is not UTF-8 without control characters";\n  if (which == WEXO_MANIFEST_TEXT_FOLDER_NAME', 'if (0) return "is not UTF-8 without control characters";\n  if (which == WEXO_MANIFEST_TEXT_FOLDER_NAME'),
 ("C1 control", "format/wexo_names.h", "return c < 0x20 || (c >= 0x7F && c <= 0x9F);", "return c < 0x20 || c == 0x7F;"),
 ("folder name", "format/wexo_manifest.h", "if (which == WEXO_MANIFEST_TEXT_FOLDER_NAME &&\n      (wexo_path_fault(text, n, &at) != NULL || memchr(text, '\\\\', n) != NULL))", "if (which == WEXO_MANIFEST_TEXT_FOLDER_NAME && 0)"),
 ("app id empty", "format/wexo_manifest.h", "if (which == WEXO_MANIFEST_TEXT_APP_ID && n == 0)", "if (0)"),
 ("start menu path", "format/wexo_manifest.h", "if (which == WEXO_MANIFEST_TEXT_START_MENU && n > 0 && wexo_path_fault", "if (0 && wexo_path_fault"),
 ("start menu is a file", "sdk/wexo_files.c", "if (!start_menu_found)\n    return bad(", "if (0)\n    return bad("),
 ("entry runs past", "sdk/wexo_files.c", 'if (s->size - s->at < WEXO_ENTRY_FIXED_SIZE)\n      return bad(', 'if (0)\n      return bad('),
 ("path runs past", "sdk/wexo_files.c", "if (path_length > s->size - s->at - WEXO_ENTRY_FIXED_SIZE)", "if (0)"),
 ("path rule", "sdk/wexo_files.c", 'if (fault != NULL)\n      return bad(s, "entry %lu: %s', 'if (0)\n      return bad(s, "entry %lu: %s'),
 ("device COM0", "format/wexo_names.h", "if (base == 4 && name[3] >= '0' && name[3] <= '9') return 1;", "if (base == 4 && name[3] >= '1' && name[3] <= '9') return 1;"),
 ("device blank before dot", "format/wexo_names.h", "  while (base > 0 && name[base - 1] == ' ') --base;\n", ""),
 ("device first dot", "format/wexo_names.h", "  while (base < n && name[base] != '.') ++base;\n", "  base = n;\n  while (base > 0 && name[base - 1] != '.') --base;\n  if (base > 0) --base; else base = n;\n"),
 ("name units cap", "format/wexo_names.h", "if (units > WEXO_ENTRY_NAME_MAX)", "if (0)"),
 ("path bytes cap", "format/wexo_names.h", 'if (n > WEXO_ENTRY_PATH_MAX) return', 'if (0) return'),
 ("entry fields", "sdk/wexo_files.c", 'if (fault != NULL) return bad(s, "\\"%.*s\\" %s", n, path, fault);', ''),
 ("kind", "format/wexo_manifest.h", "if (e->kind != WEXO_ENTRY_KIND_FILE && e->kind != WEXO_ENTRY_KIND_FOLDER)\n    return", "if (0)\n    return"),
 ("attributes", "format/wexo_manifest.h", "if ((e->attributes & ~(WEXO_ENTRY_ATTRIBUTE_READONLY | WEXO_ENTRY_ATTRIBUTE_HIDDEN)) != 0)\n    return", "if (0)\n    return"),
 ("write time", "format/wexo_manifest.h", 'if (!wexo_write_time_sound(e->write_time)) return', 'if (0) return'),
 ("write time max", "format/wexo_manifest.h", "return ticks <= WEXO_WRITE_TIME_MAX;", "(void)ticks; return 1;"),
 ("folder fields", "format/wexo_manifest.h", "if (e->size != 0 || e->data_size != 0 || memcmp(e->sha256, no_digest, sizeof no_digest) != 0)\n      return", "if (0 && memcmp(e->sha256, no_digest, sizeof no_digest) != 0)\n      return"),
 ("size cap", "format/wexo_manifest.h", 'if (e->size > WEXO_FILE_SIZE_MAX) return', 'if (0) return'),
 ("empty file data", "format/wexo_manifest.h", 'if (e->size == 0 && e->data_size != 0) return', 'if (0) return'),
 ("no piece", "format/wexo_manifest.h", 'if (e->size > 0 && e->data_size < WEXO_PIECE_HEADER_SIZE) return', 'if (0) return'),
 ("kept names", "sdk/wexo_files.c", "if (wexo_setup_reserved_path(path, path_length))", "if (0)"),
 ("kept names fold", "format/wexo_names.h", "if (wexo_path_fold_compare(path, n, kept[k], length) == 0) return 1;", "if (n == length && memcmp(path, kept[k], n) == 0) return 1;"),
 ("order and duplicates", "sdk/wexo_files.c", "wexo_path_order(previous, previous_length, path, path_length) >= 0", "wexo_path_order(previous, previous_length, path, path_length) > 0"),
 ("order", "sdk/wexo_files.c", "wexo_path_order(previous, previous_length, path, path_length) >= 0", "wexo_path_order(previous, previous_length, path, path_length) == 0"),
 ("parent folder", "sdk/wexo_files.c", 'if (parent > 0 && depth == 0) return bad(', 'if (0) return bad('),
 ("run joins", "sdk/wexo_files.c", "if (run == NULL || run->size != place->size)", "if (run == NULL)"),
 ("run joins offset", "sdk/wexo_files.c", "if (run == NULL || run->size != place->size)\n", "if (run == NULL && 0)\n"),
 ("version 1 runs", "sdk/wexo_files.c", "if (!wexo_manifest_runs_shared(version))", "if (0 && !wexo_manifest_runs_shared(version))"),
 ("run start", "sdk/wexo_files.c", "} else if (place->offset != data_at) {", "} else if (0) {"),
 ("data past end", "sdk/wexo_files.c", "} else if (place->size > f->data_size - data_at) {", "} else if (0) {"),
 ("run geometry", "sdk/wexo_files.c", "if (f->places[run->first].segments == 0 && !wexo_run_data_fits(run->size, run->plain, f->run_header))", "if (0)"),
 ("run geometry low", "format/wexo_manifest.h", "return data_size >= least && data_size <= header + plain + headers;", "return (void)least, data_size <= header + plain + headers;"),
 ("run geometry high", "format/wexo_manifest.h", "return data_size >= least && data_size <= header + plain + headers;", "return data_size >= least;"),
 ("run geometry codec", "format/wexo_manifest.h", "return data_size >= least && data_size <= header + plain + headers;", "return data_size >= least && data_size <= plain + headers;"),
 ("data end", "sdk/wexo_files.c", "if (data_at != f->data_size)\n", "if (0)\n"),
 ("manifest tail", "sdk/wexo_files.c", "if (s->at != s->size)\n    return bad(", "if (0)\n    return bad("),
 ("sizes sum", "sdk/wexo_files.c", "if (total != f->total_size)\n", "if (0)\n"),
 ("case twins", "sdk/wexo_files.c", "  return refuse_case_twins(s, f);", "  return 0 ? refuse_case_twins(s, f) : WEXO_OK;"),
 ("case fold table", "format/wexo_case_fold.h", "static inline uint32_t wexo_case_fold(uint32_t c) {\n", "static inline uint32_t wexo_case_fold(uint32_t c) {\n  if (c >= 0x80) return c;\n"),
 ("piece header past", "sdk/wexo_files.c", "if (r->data_end - r->at < WEXO_PIECE_HEADER_SIZE)\n    return", "if (0)\n    return"),
 ("piece stored past", "format/wexo_manifest.h", 'return plain > room ? "is stored and runs past its run\'s data" : NULL;', 'return NULL;'),
 ("piece not shorter", "format/wexo_manifest.h", 'if (packed_size >= plain) return', 'if (0) return'),
 ("piece past run", "format/wexo_manifest.h", 'if (packed_size > room) return', 'if (0) return'),
 ("bytes behind stream", "sdk/wexo_files.c", "if (r->z.avail_in != 0 || r->packed_left != 0)\n", "if (0)\n"),
 ("inflates to more", "sdk/wexo_files.c", "if (checking_end && produced != 0)\n", "if (0)\n"),
 ("inflates to fewer", "sdk/wexo_files.c", "if (!checking_end && *made < count)\n        return reader_fail(r, WEXO_ERROR_DATA, \"piece", "if (0)\n        return reader_fail(r, WEXO_ERROR_DATA, \"piece"),
 ("stream cut short", "sdk/wexo_files.c", "if (z == Z_BUF_ERROR && r->z.avail_in == 0 && r->packed_left == 0)\n", "if (0)\n"),
 ("does not inflate", "sdk/wexo_files.c", "if (z != Z_OK && z != Z_BUF_ERROR)\n", "if (0)\n"),
 ("trailing run bytes", "sdk/wexo_files.c", "if (r->run_at == r->run_plain && r->at != r->data_end)\n", "if (0)\n"),
 ("file digest", "sdk/wexo_files.c", "if (memcmp(digest, r->expected, sizeof digest) != 0)\n    return reader_fail(r, WEXO_ERROR_DIGEST, \"its content", "if (0)\n    return reader_fail(r, WEXO_ERROR_DIGEST, \"its content"),
 # Runs in zstd's form and the branch filter's code ranges.
 ("run codec byte", "sdk/wexo_files.c", "if (codec != WEXO_RUN_CODEC_PIECES && !wexo_run_codec_streamed(codec))", "if (0)"),
 ("run codec pieces", "sdk/wexo_files.c", "if (codec != WEXO_RUN_CODEC_PIECES && !wexo_run_codec_streamed(codec))", "if (!wexo_run_codec_streamed(codec))"),
 ("window limit", "sdk/wexo_codec.c", "ZSTD_isError(ZSTD_DCtx_setParameter(d->z, ZSTD_d_windowLogMax, WEXO_RUN_WINDOW_LOG_MAX))", "0"),
 ("window limit low", "sdk/wexo_codec.c", "ZSTD_d_windowLogMax, WEXO_RUN_WINDOW_LOG_MAX)", "ZSTD_d_windowLogMax, WEXO_RUN_WINDOW_LOG_MAX - 1)"),
 ("zstd run cap", "sdk/wexo_files.c", "if (r->run_plain > UINT32_MAX)", "if (0)"),
 ("frame does not decode", "sdk/wexo_files.c", "if (fault != NULL) return reader_fail(r, WEXO_ERROR_DATA, \"its run's stream does not decode", "if (0) return reader_fail(r, WEXO_ERROR_DATA, \"its run's stream does not decode"),
 ("frame gives more", "sdk/wexo_files.c", "if (checking_end && got != 0)", "if (0)"),
 ("frame bytes behind", "sdk/wexo_files.c", "if (r->zin_left != 0 || r->packed_left != 0)", "if (0)"),
 ("frame gives fewer", "sdk/wexo_files.c", "if (!checking_end && *made < count)\n        return reader_fail(r, WEXO_ERROR_DATA, \"its run decodes", "if (0)\n        return reader_fail(r, WEXO_ERROR_DATA, \"its run decodes"),
 ("frame cut short", "sdk/wexo_files.c", "if (got == 0 && r->zin_left == input_before && (r->packed_left == 0 || r->zin_left != 0))", "if (0 && input_before)"),
 ("code ranges cut", "sdk/wexo_files.c", "if (r->data_end - r->at < 4)\n    return reader_fail(r, WEXO_ERROR_DATA, \"its run's code ranges", "if (0)\n    return reader_fail(r, WEXO_ERROR_DATA, \"its run's code ranges"),
 ("code range count", "sdk/wexo_files.c", "n > (r->data_end - r->at) / WEXO_BCJ_RANGE_SIZE)", "0)"),
 ("code range order", "sdk/wexo_files.c", "if (r->ranges[k].offset < end ||", "if ((0 && end) ||"),
 ("code ranges touch", "sdk/wexo_files.c", "if (r->ranges[k].offset < end ||", "if (r->ranges[k].offset <= end ||"),
 ("code range empty", "sdk/wexo_files.c", "r->ranges[k].size == 0 ||", "0 ||"),
 ("code range past", "sdk/wexo_files.c", "(uint64_t)r->ranges[k].offset + r->ranges[k].size > r->run_plain)", "0)"),
 ("code range to the end", "sdk/wexo_files.c", "(uint64_t)r->ranges[k].offset + r->ranges[k].size > r->run_plain)", "(uint64_t)r->ranges[k].offset + r->ranges[k].size >= r->run_plain)"),
 ("filter within the ranges", "sdk/wexo_codec.c", "d->position + (uint32_t)d->held_final, d->ranges, d->range_count,", "d->position + (uint32_t)d->held_final, d->ranges, 0,"),
 ("filter undone", "format/wexo_bcj.h", "v = encode ? v + next : v - next;", "v = encode ? v + next : v + next;"),
 # The digest record, as the loader and the setup program's library decode it.
 ("digest record signature", "format/wexo_rules.h", "if (memcmp(b + WEXO_DIGEST_SIGNATURE, signature, sizeof signature) != 0 ||", "if (((void)signature, 0) ||"),
 ("digest record version", "format/wexo_rules.h", "wexo_get_u16(b + WEXO_DIGEST_VERSION) != WEXO_DIGEST_VERSION_1 ||", ""),
 ("digest record count", "format/wexo_rules.h", "wexo_get_u16(b + WEXO_DIGEST_COUNT) != WEXO_DIGEST_PARTS)", "0)"),
 ("digest record parts", "format/wexo_rules.h", "if ((present & ~((1u << WEXO_DIGEST_PARTS) - 1)) != 0) return WEXO_DIGEST_RECORD_DAMAGED;", ""),
 ("digest record reserved", "format/wexo_rules.h", "if (zero) return WEXO_DIGEST_RECORD_RESERVED;", ""),
 ("verified record index digest", "sdk/wexo_verified.c", "if ((present & 1u << WEXO_DIGEST_INDEX) == 0)", "if (0)"),
 # A large file's segments: their records, each one's data, digest and place.
 ("segment records past", "sdk/wexo_files.c", "if (records > s->size - s->at - WEXO_ENTRY_FIXED_SIZE - path_length)", "if (0)"),
 ("segment data fits", "sdk/wexo_files.c", "if (!wexo_run_data_fits(segment->size, wexo_segment_plain(e->size, k), f->run_header))", "if (((void)e, 0))"),
 ("segments sum", "sdk/wexo_files.c", "if (sum != place->size)", "if (0)"),
 ("segment digest", "sdk/wexo_files.c", "if (memcmp(digest, r->expected, sizeof digest) != 0 && r->expected != r->entry->sha256)", "if (0)"),
 ("split file shares a run", "sdk/wexo_files.c", "if (run != NULL)\n        return bad(s, \"\\\"%.*s\\\" is split", "if (0)\n        return bad(s, \"\\\"%.*s\\\" is split"),
 ("run of a split file shared", "sdk/wexo_files.c", "if (f->places[run->first].segments > 0)\n        return bad(", "if (0)\n        return bad("),
 # Not caught yet: a zstd or LZMA2 segment's own stream end refuses the byte first, so only a
 # segment of deflated pieces behind codec 0 (which the writer never makes) reaches this check.
 ("bytes behind a segment", "sdk/wexo_files.c", "if (r->at != r->data_end)\n    return reader_fail(r, WEXO_ERROR_DATA, \"%llu bytes of data stand behind segment", "if (0)\n    return reader_fail(r, WEXO_ERROR_DATA, \"%llu bytes of data stand behind segment"),
 # The setup options: the block, each record's kind and length, its texts, the flag bits.
 ("flags next bit", "format/wexo_manifest.h", "WEXO_MANIFEST_FLAG_SCOPE_CHOICE | WEXO_MANIFEST_FLAG_OPTIONS)) == 0;", "WEXO_MANIFEST_FLAG_SCOPE_CHOICE | WEXO_MANIFEST_FLAG_OPTIONS | 0x20u)) == 0;"),
 ("options block past", "sdk/wexo_files.c", "if (total > s->size - s->at - 4) return bad(", "if (0) return bad("),
 ("option kind", "sdk/wexo_files.c", "if (!wexo_option_kind_known(kind))", "if (0)"),
 ("option kind last", "format/wexo_manifest.h", "return kind >= WEXO_OPTION_LICENSE && kind <= WEXO_OPTION_ASSOCIATION;", "return kind >= WEXO_OPTION_LICENSE && kind <= WEXO_OPTION_ASSOCIATION + 1;"),
 ("option record past", "sdk/wexo_files.c", "if (length > end - s->at - WEXO_OPTION_HEADER_SIZE) return bad(", "if (0) return bad("),
 ("option text past", "sdk/wexo_files.c", "if (n > record_end - s->at - 2) return bad(", "if (0) return bad("),
 ("option bytes behind texts", "sdk/wexo_files.c", "if (s->at != record_end) return bad(", "if (0) return bad("),
 ("option text length cap", "format/wexo_manifest.h", "wexo_option_text_fault(unsigned kind, unsigned which, const char* text, size_t n) {\n  size_t at;\n  if (n > WEXO_MANIFEST_TEXT_MAX)", "wexo_option_text_fault(unsigned kind, unsigned which, const char* text, size_t n) {\n  size_t at;\n  if (0)"),
 ("option text utf8/control", "format/wexo_manifest.h", 'if (!wexo_utf8_text_sound((const unsigned char*)text, n)) return "is not UTF-8 without control characters";\n  if (kind == WEXO_OPTION_SHORTCUT', 'if (0) return "is not UTF-8 without control characters";\n  if (kind == WEXO_OPTION_SHORTCUT'),
 ("shortcut name", "format/wexo_manifest.h", "if (kind == WEXO_OPTION_SHORTCUT && which == 1 && n > 0 &&\n      (wexo_path_fault(text, n, &at) != NULL || memchr(text, '\\\\', n) != NULL))", "if (kind == WEXO_OPTION_SHORTCUT && which == 1 && n > 0 && 0)"),
 ("license NUL", "format/wexo_manifest.h", "if (memchr(text, '\\0', n) != NULL) return", "if (((void)text, 0)) return"),
 # LZMA2 runs: the dictionary a reader holds, and a stream that does not decode.
 ("lzma2 dictionary limit", "sdk/wexo_codec.c", "if (property > WEXO_RUN_LZMA2_PROPERTY_MAX) return", "if (property > WEXO_RUN_LZMA2_PROPERTY_MAX + 1) return"),
 ("lzma2 fault as end", "sdk/wexo_codec.c", "if (result == LZMA_STREAM_END) return 1;", "if (result != LZMA_STREAM_END) (void)0;\n    return 1;"),
]
only = sys.argv[1:]
unknown = [n for n in only if n not in [m[0] for m in M]]
if unknown:
    sys.exit("no such mutation: " + ", ".join(unknown))
# Each mutation's text must stand exactly once in its file: a rewritten check would otherwise leave it
# untested without a word, or change another check than the one named.
stale = []
for name, path, old, new in M:
    found = open(os.path.join(ROOT, path)).read().count(old)
    if found != 1: stale.append("  %s (%s): its text occurs %d times" % (name, path, found))
if stale:
    sys.exit("these mutations no longer apply exactly once; point them at their checks again:\n" + "\n".join(stale))
os.makedirs(LOGS, exist_ok=True)


def run(cmd):
    return subprocess.run(cmd, cwd=ROOT, shell=True, capture_output=True, text=True)


# A mutation can turn a check's refusal into a loop that never ends: the limit counts it as caught.
LIMIT = "timeout 120 "
results = []
for name, path, old, new in M:
    if only and name not in only: continue
    full = os.path.join(ROOT, path)
    src = open(full).read()
    if src.count(old) != 1:
        results.append((name, "NOT APPLIED (%d matches)" % src.count(old))); print(results[-1], flush=True); continue
    open(full, "w").write(src.replace(old, new))
    try:
        # The loader's side of the digest record (a reserved one is no damaged one) is pinned in
        # tests/pack; the other checks in the suites of sdk/ and of the tool.
        digest = path == "format/wexo_rules.h"
        b = run("cmake --build --preset host -j6 --target sdk_tests cli_tests wexo%s >%s/build.log 2>&1"
                % (" pack_tests" if digest else "", LOGS))
        if b.returncode != 0:
            verdict = "BUILD FAILED"
        else:
            suites = {
                "sdk": "build/host/tests/sdk_tests --gtest_filter='ManifestRules.*:SdkVerified.*:FolderReader.*:DamagedFolder.*:ZstdRun.*:SdkSegments.*:CodedRun.AnLzma2*'",
                "cli": "build/host/tests/cli_tests --gtest_filter='Rows/ManifestVerdict.*:FilesCommand.*'",
            }
            if digest: suites["pack"] = "build/host/tests/pack_tests --gtest_filter='DigestRecord.*'"
            started = {k: subprocess.Popen(LIMIT + "%s >%s/%s.log 2>&1" % (c, LOGS, k), cwd=ROOT, shell=True)
                       for k, c in suites.items()}
            status = {k: p.wait() for k, p in started.items()}
            failed = [k for k, v in status.items() if v != 0]
            verdict = ("caught (%s fail%s)" % (", ".join(failed), "" if len(failed) > 1 else "s")) if failed else "SURVIVED"
            if any(v == 124 for v in status.values()):
                verdict += " (hung: stopped at the limit)"
    finally:
        open(full, "w").write(src)
    results.append((name, verdict)); print(results[-1], flush=True)
run("cmake --build --preset host -j6 --target sdk_tests cli_tests pack_tests wexo >/dev/null 2>&1")
survivors = [n for n, v in results if v == "SURVIVED" or v.startswith("NOT APPLIED") or v == "BUILD FAILED"]
print("%d mutations, %d not caught%s" % (len(results), len(survivors), (": " + ", ".join(survivors)) if survivors else ""))
sys.exit(1 if survivors else 0)
