/* Acting on a path below a folder without following a link at any level: every name is opened
 * relative to its held parent, without following a reparse point, and checked by its handle
 * (attributes, and the path the system gives for the handle) before anything is done to it. The
 * acts themselves go through the handle. Windows only; paths in the long form (\\?\). */
#ifndef WEXO_SETUP_SAFE_PATH_H
#define WEXO_SETUP_SAFE_PATH_H

#include <windows.h>

typedef enum WalkResult {
  WALK_OK,     /* done */
  WALK_ABSENT, /* a name on the way is not there: nothing to do */
  WALK_LINK,   /* a link, a mount point or a name of the wrong kind on the way: refused, nothing done */
  WALK_FAILED  /* the system refused (in use, access): GetLastError() says why */
} WalkResult;

/* A folder held open as the start of walks; its handle shares no delete, so it cannot be renamed
 * or replaced while held. */
typedef struct WalkRoot {
  HANDLE handle;
  wchar_t* path; /* long form, as the system names the handle */
} WalkRoot;

/* Opens folder (long form) as a root: WALK_LINK when it, as opened, is a link or not where its
 * name says (a link on the way). */
WalkResult OpenWalkRoot(const wchar_t* folder, WalkRoot* root);
void CloseWalkRoot(WalkRoot* root);

/* 0 when the handle is a reparse point, not of the kind asked (directory 1, file 0, either -1), or
 * the system names it other than expected (ignoring case): it was reached through a link. */
int IsPlainAt(HANDLE h, int directory, const wchar_t* expected);

/* 1 when the system names the handle path (long form; short names expanded). Unless whole, it is
 * enough that the last part is the handle's own below the folder as the system names that (a
 * substituted or mapped drive, or a link above that the caller chose). */
int IsNamedAs(HANDLE h, const wchar_t* path, int whole);

/* Makes the folder name (length units, one part) below the held folder parent and returns it held as
 * the folder pins hold theirs (no delete shared). Made new, it can be no link and nothing planted:
 * the name is created, never opened. INVALID_HANDLE_VALUE with the error set, ERROR_ALREADY_EXISTS
 * when something, of whatever kind, has the name. */
HANDLE MakeChildFolder(HANDLE parent, const wchar_t* name, size_t length);

/* Deletes relative (a file, or an empty folder when directory) below root through its handle; a
 * read-only file loses the attribute first. */
WalkResult RemoveBelow(const WalkRoot* root, const wchar_t* relative, int directory);

/* Deletes folder (long form) itself, when it is empty and no link. */
WalkResult RemoveFolder(const wchar_t* folder);

/* Renames the file relative below root to a new temporary name in its folder (returned in the long
 * form in *backup, for the caller to free); the folder's handle goes to *folder, held so that it
 * stays where it is until the caller closes it. */
WalkResult MoveAsideBelow(const WalkRoot* root, const wchar_t* relative, wchar_t** backup, HANDLE* folder);

/* Renames the open file h (opened with delete access) into the folder held by folder, under a new
 * temporary name. */
WalkResult MoveOpenFileInto(HANDLE h, HANDLE folder);

#endif /* WEXO_SETUP_SAFE_PATH_H */
