/* The stock setup program's parts: what one run knows (the installer, the target folder, the
 * journal of what it changed) and the calls between its components. Windows only, UTF-16 paths. */
#ifndef WEXO_SETUP_PROGRAM_H
#define WEXO_SETUP_PROGRAM_H

#include <windows.h>
#include <stdint.h>

#include "safe_path.h"
#include "wexo_files.h"
#include "wexo_names.h"
#include "wexo_setup.h"
#include "wexo_target.h"
#include "wexo_walk.h"

/* Exit statuses, as the loader reports its own. */
#define SETUP_EXIT_OK 0
#define SETUP_EXIT_CANCELLED 1602
#define SETUP_EXIT_FAILED 1603
#define SETUP_EXIT_RESTART 3010

/* What the uninstaller and its list are called inside the target folder; a manifest naming either
 * is refused, so that installing never overwrites them with the application's files. */
#define SETUP_UNINSTALLER_NAME L"" WEXO_UNINSTALLER_NAME
#define SETUP_LIST_NAME L"" WEXO_UNINSTALL_LIST_NAME

/* --- parameters.c --------------------------------------------------------------------------- */

/* What an unattended run may do where the window would ask first. */
#define SETUP_ALLOW_NONEMPTY 1u  /* /ALLOWNONEMPTY: a fresh install into a folder that holds files */
#define SETUP_ALLOW_DOWNGRADE 2u /* /ALLOWDOWNGRADE: over a higher version of this application id */
#define SETUP_ALLOW_PUBLISHER 4u /* /ALLOWPUBLISHER: over this application id from another publisher */

typedef struct SetupParameters {
  int unattended;     /* /NB-, /S, /QUIET, /QN */
  unsigned allow;     /* SETUP_ALLOW_... */
  wchar_t* directory; /* /DIR=, as given; null when absent */
  wchar_t* log;       /* /LOG=; null when absent */
  int uninstall;      /* /UNINSTALL: this program is the installed uninstaller */
  wchar_t* target;    /* /TARGET=: the uninstaller's temporary copy works on this folder */
  uintptr_t parent;   /* /PARENT=: the handle of the uninstaller that started this copy */
  uintptr_t status;   /* /STATUS=: the pipe the copy reports the uninstall's status through */
  uintptr_t self;     /* /SELF=: the copy's own file, opened to be deleted when the copy ends */
  int elevated_once;  /* /ELEVATED: started through the elevation prompt already */
  int all_users;      /* /ALLUSERS: for all users, where the installer lets the user choose */
  int no_desktop;     /* /DESKTOP=0: no desktop shortcut */
  int repair;         /* /REPAIR: this program is the installed uninstaller, asked to repair */
} SetupParameters;

/* Reads the switches of a command line's tail (UTF-16); unknown words are ignored, as installers
 * are often started with switches meant for other products. Returns 0 when out of memory. */
int ParseSetupParameters(const wchar_t* text, SetupParameters* out);
void FreeSetupParameters(SetupParameters* p);

/* --- texts.c ----------------------------------------------------------------------------------- */

/* The ids of the installer's messages this program shows; each is bundled in English, German,
 * French, Spanish, Japanese and Simplified Chinese for an installer whose messages file leaves it
 * out. Kept beside the loader's own ids (62, 86, 87, 110, 111, 114), which it does not use. */
enum SetupText {
  TEXT_CAPTION = 0, /* window caption: "%1 Setup" */
  TEXT_WELCOME = 1, /* "This will install %1 %2 from %3." */
  TEXT_FOLDER = 2,  /* "Install to:" */
  TEXT_BROWSE = 3,
  TEXT_INSTALL = 4,
  TEXT_CANCEL = 5,
  TEXT_INSTALLING = 6,    /* "Installing %1..." */
  TEXT_PROGRESS = 7,      /* "%1 of %2 MiB" */
  TEXT_DONE = 8,          /* "%1 is installed." */
  TEXT_START_PROGRAM = 9, /* check box on the last page */
  TEXT_FINISH = 10,
  TEXT_IN_USE = 11,    /* "%1 is in use. Close the program that uses it, then choose Retry." */
  TEXT_FAILED = 12,    /* "Setup failed: %1\n\nNothing was changed." */
  TEXT_CANCELLED = 13, /* "Setup was cancelled. Nothing was changed." */
  TEXT_CONFIRM_CANCEL = 14,
  TEXT_UNINSTALL_ASK = 15, /* "Remove %1 from your computer?" and that added files are kept */
  TEXT_UNINSTALLED = 16,   /* "%1 was removed." */
  TEXT_RELATIVE_DIR = 17,  /* "The folder must be a full path, such as C:\\Programs\\%1: %2" */
  TEXT_BROWSE_TITLE = 18,
  TEXT_RESTART = 19,       /* "Restart Windows to finish the installation." */
  TEXT_LICENSE_INTRO = 20, /* "Please read the license agreement of %1..." */
  TEXT_ACCEPT = 21,        /* check box under the license */
  TEXT_NEXT = 22,
  TEXT_DESKTOP = 23,         /* check box on the folder page */
  TEXT_SPACE = 24,           /* "Space required: %1 MiB; available: %2 MiB" */
  TEXT_SPACE_UNKNOWN = 25,   /* "Space required: %1 MiB" */
  TEXT_SCOPE_USER = 26,      /* radio button: install for this user */
  TEXT_SCOPE_MACHINE = 27,   /* radio button: for all users, with elevation */
  TEXT_ANYWAY = 28,          /* "%1.\n\nInstall anyway?" */
  TEXT_NOT_STARTED = 29,     /* the program started by itself, not by an installer */
  TEXT_NO_INSTALLATION = 30, /* the uninstaller's folder holds no installation */
  TEXT_NOT_ALL_REMOVED = 31, /* "Some files could not be removed." */
  TEXT_REPAIR_GONE = 32,     /* the installer to repair %1 with (%2) is gone or another file */
  TEXT_COUNT = 33
};

/* Text id as UTF-16, formatted with up to three UTF-8 arguments in place of %1 %2 %3; the caller
 * frees it. From the installer's messages when they hold it; else bundled, in English when the
 * messages give any of these texts, in the user's display language (English failing that) when
 * they give none. */
wchar_t* SetupText(wexo_installer* installer, int id, const char* a1, const char* a2, const char* a3);
wchar_t* WideOf(const char* utf8); /* null on failure; caller frees */
char* Utf8Of(const wchar_t* wide); /* null on failure; caller frees */

/* --- log.c ------------------------------------------------------------------------------------ */

/* Opens the plain log (UTF-8) that /LOG= names; logging without a log does nothing. */
void OpenLog(const wchar_t* path, int append);
void Log(const char* format, ...);
void LogWide(const char* what, const wchar_t* text);
/* Whole lines ("\r\n" after each) in one write. */
void LogLines(const char* text, size_t size);
void CloseLog(void);

/* --- install.c -------------------------------------------------------------------------------- */

typedef enum ActionKind {
  ACTION_FOLDER_CREATED, /* path */
  ACTION_FILE_CREATED,   /* path */
  ACTION_FILE_REPLACED,  /* path, backup: the earlier file, put back on rollback */
  ACTION_FILE_REMOVED    /* path, backup: a file of the older version the new one no longer has */
} ActionKind;

typedef struct Action {
  ActionKind kind;
  wchar_t* path;
  wchar_t* backup;
} Action;

typedef struct Setup Setup;

/* Asked (from any thread) when a file cannot be replaced because it is in use: 1 to retry. */
typedef int (*InUseQuestion)(Setup* setup, const wchar_t* path);
/* Asked (from the installing thread) before something the window lets the user allow: 1 for yes. */
typedef int (*Consent)(Setup* setup, const char* text);
struct PathSet;

struct Setup {
  wexo_installer* installer;
  wexo_files* files;
  const wexo_product* product;
  int unattended, elevated;
  unsigned allow;       /* SETUP_ALLOW_...: what an unattended run may do */
  wchar_t* target;      /* plain absolute path, no trailing separator */
  wchar_t* long_target; /* the same with \\?\ before it */
  uint64_t total_bytes;
  wexo_progress* progress; /* the bytes read so far, and the readers' stop (CancelInstall) */
  volatile LONG cancel;    /* set by CancelInstall: stop and roll back */
  InUseQuestion in_use;
  Consent consent;       /* null unattended: the switches decide */
  CRITICAL_SECTION lock; /* the journal, the current file, the first error */
  wchar_t current[260];  /* the file being written, for the window */
  char error[512];       /* the first failure, for the log and the window */
  volatile LONG failed;  /* set once under lock by Fail; read by every worker as it goes */
  int restart_needed;
  Action* actions;
  size_t action_count, action_room;
  size_t action_reserved; /* room promised to reserved entries */
  HANDLE* pins;           /* the folders of the target, held open so nobody swaps them for links */
  size_t pin_count, pin_room;
  /* The older installation in the same folder, from its list: its files, \-separated. */
  wchar_t** old_files;
  size_t old_file_count;
  wchar_t** old_folders;
  size_t old_folder_count;
  int upgrade;               /* the target holds this product's earlier installation, by its list */
  struct PathSet* old_names; /* old_files as a set: the files a write may replace */
  /* The uninstall entries of this application id in every registry view and scope the run may
   * write, found before the folder is chosen; what CheckTarget decides for each is acted on once
   * the new installation is committed. */
  struct Earlier* earlier;
  size_t earlier_count;
  HWND window;
  /* The scope and the pages' choices: elevated above is the scope chosen (all users), admin
   * whether this process has the rights for it. */
  int admin;
  int desktop;                /* make the desktop shortcut (the check box, or /DESKTOP=0 to leave it) */
  int license_accepted;       /* unattended, or started again elevated from the window that showed it */
  int scope_fixed;            /* started again elevated for all users: no choice to offer again */
  const char* installer_path; /* the installer, to start again elevated; UTF-8 */
  const char* parameters;     /* the parameters it was started with */
  char installer_sha256[65];  /* the installer's SHA-256 in hex, for the repair; "" when unknown */
  const wchar_t* log;         /* /LOG=, to open again after the elevated run was refused */
};

/* Takes the folder to install to: refuses a relative one (with a message in setup->error), then
 * keeps it as an absolute path without "." or "..". */
int SetTarget(Setup* setup, const wchar_t* folder);
/* Writes every file, checked, into place; on failure or cancel rolls back and returns the exit
 * status. Commit() ends the run's journal once registration also worked. */
int InstallFiles(Setup* setup);
/* Removes the backups of what was replaced (scheduling those in use for the restart), closes the
 * folders' handles; the journal is then forgotten. */
void CommitInstall(Setup* setup);
/* Stops the install from any thread (the window's Cancel, a file in use the user gave up on): the
 * writers stop, each reader within a piece, and the run rolls back as cancelled. */
void CancelInstall(Setup* setup);
/* Undoes every action in reverse order. */
void RollBack(Setup* setup);
/* First failure wins; later ones only go to the log. */
void Fail(Setup* setup, const char* format, ...);
/* \\?\ + base + \ + relative; caller frees. */
wchar_t* JoinPath(const wchar_t* base, const wchar_t* relative);
/* \\?\ before an absolute path (UNC too) that has none; caller frees. */
wchar_t* LongForm(const wchar_t* path);
/* A name from a manifest or a list, checked again here: relative, names separated by one \, none
 * empty, "." or "..", no drive, stream, device name or character Windows cannot hold. */
int IsSafeRelativePath(const wchar_t* path);
/* The file's bytes go through a temporary name beside it and a rename; records the action. */
int PlaceFile(Setup* setup, const wchar_t* relative, const wchar_t* from_temp);
/* A temporary name that did not exist, inside folder (long form); the file is created and its
 * handle returned. */
HANDLE CreateTempIn(const wchar_t* folder, wchar_t** name);
int IsElevated(void);

/* Adds an action to the journal (any thread); 0, with the run failed, when out of memory. */
int RecordAction(Setup* setup, ActionKind kind, const wchar_t* path, const wchar_t* backup);
/* The journal's entry for an act taken before the act: the entry is made (names copied, room
 * kept) by ReserveAction, which alone can fail; after the act, EnterAction records it and cannot
 * fail, or DropAction gives the room back when the act did not happen. */
typedef struct ReservedAction {
  wchar_t* path;
  wchar_t* backup;
} ReservedAction;
int ReserveAction(Setup* setup, const wchar_t* path, const wchar_t* backup, ReservedAction* slot);
void EnterAction(Setup* setup, ActionKind kind, ReservedAction* slot);
void DropAction(Setup* setup, ReservedAction* slot);
/* Whether the run has failed, as any thread sees it now. */
int HasFailed(Setup* setup);

/* --- registration.c ----------------------------------------------------------------------------- */

/* An installation's list, as the uninstaller and an upgrade read it; names not safe are left out. */
typedef struct InstalledList {
  wchar_t** files;
  size_t file_count;
  wchar_t** folders;
  size_t folder_count;
  int elevated;
  char* app_id;
  char* product;
  wchar_t* shortcut; /* as written, never acted on: anybody who can write the folder can edit it */
  wchar_t* ask;      /* the uninstaller's question and last word, in the installer's language */
  wchar_t* removed;
  char** extras; /* the link=, desktop= and type= lines, as written */
  size_t extra_count;
} InstalledList;

/* What becomes of an entry of this application id found in the registry. */
typedef enum EarlierFate {
  EARLIER_KEPT,  /* left as it is: another vendor's entry of the id, or the one this run rewrites */
  EARLIER_ENTRY, /* only the entry goes: it names this folder from another view, or no installation */
  EARLIER_MOVED  /* this product's installation in another folder: its files, shortcut, list and entry go */
} EarlierFate;

typedef struct Earlier {
  int elevated;      /* HKLM, else HKCU */
  REGSAM view;       /* KEY_WOW64_32KEY or KEY_WOW64_64KEY */
  int native;        /* the very key this run writes its entry to */
  wchar_t* location; /* InstallLocation; null when the entry has none */
  char* publisher;
  char* version;
  int ours; /* its folder's list names this id and this scope: it is this product's installation */
  EarlierFate fate;
} Earlier;

/* Fills setup->earlier (the key this run writes first, then the other view, then, elevated, the
 * user's); 0 when out of memory. Keys that two views share are listed once. */
int FindEarlier(Setup* setup);
/* 1 when an entry for all users is this product's installation. */
int FoundForAllUsers(const Setup* setup);
void FreeEarlier(Setup* setup);
/* The folder of this product's earlier installation to upgrade in place by default; null when
 * there is none in this run's scope, or when it lies in the other architecture's Program Files (an
 * x86 installation taken over by the x64 build moves to the x64 folder). Caller frees. */
wchar_t* EarlierFolder(const Setup* setup);
/* After the commit: each earlier installation in another folder is removed as its uninstaller
 * would, and each other entry CheckTarget gave up goes. Returns the exit status to end with. */
int RemoveEarlier(Setup* setup, int status);
/* 1 when an entry of app_id in either view of a scope names a folder other than this one: a later
 * installation of the product, which the Start menu shortcut of its name belongs to now. */
int RegisteredElsewhere(int elevated, const char* app_id, const wchar_t* folder);
/* Deletes the entry of app_id in the given view (0: this program's own) of a scope, when it still
 * names folder. */
void RemoveEntryOf(int elevated, REGSAM view, const char* app_id, const wchar_t* folder);

/* The shortcuts beyond the first and the file types a list names, each removed only while it still
 * leads into the installation in folder (as the registry names it). */
void RemoveListedExtras(const InstalledList* list, const wchar_t* folder);
/* The default folder (an existing installation's for this application id, else per user or for
 * all users as elevation says). Caller frees. */
wchar_t* DefaultTarget(Setup* setup);
/* Reads folder\wexo-uninstall.dat (folder in the long form); 0 when there is none. */
int ReadList(const wchar_t* folder, InstalledList* list);
void FreeList(InstalledList* list);

/* Weighs what the target holds before anything is written: this product's earlier installation
 * (its list names this product and the registered folder is this one) is upgraded; another
 * installation, files of no installation, a higher version or another publisher of the same id
 * need the user's yes (in the window) or a switch (unattended). Returns the exit status: 0 to go
 * on, else 1603 (refused, reason in setup->error) or 1602 (the user said no). */
int CheckTarget(Setup* setup);
/* Whether a path names this folder, as the registry or a list gives it. */
int SameFolder(const wchar_t* a, const wchar_t* b);
/* Asks for what the switch flag would allow: 1 to go on. Unattended, the switch decides and the
 * refusal (with text and the switch's name) goes into setup->error. */
int AskConsent(Setup* setup, unsigned flag, const char* sw, const char* text);
/* The uninstaller, its list, the Start menu shortcut and the uninstall entry. */
int Register(Setup* setup);
/* The registry root and key an installation of this run would use. */
HKEY RegistryRoot(int elevated);
wchar_t* UninstallKey(const char* app_id);
/* A value of the uninstall entry of app_id in this program's own view of a scope; null when none. */
wchar_t* RegisteredValueOf(int elevated, const char* app_id, const wchar_t* value);
/* The folder an earlier installation of this application id registered; null when none. */
wchar_t* RegisteredLocation(int elevated, const char* app_id);
/* The Start menu shortcut of a product name: the Programs folder (all users' when elevated), the
 * name with what a file name cannot hold replaced, ".lnk". Caller frees. */
wchar_t* ShortcutPath(int elevated, const char* name);
/* -1, 0, 1 as dotted version a is lower, equal or higher than b (numbers compared as numbers). */
int CompareVersions(const char* a, const char* b);

/* Removes, below root (the installation's folder, held; folder as the registry names it): its files but the
 * uninstaller and the list, its folders left empty, its shortcut (unless it is keep_shortcut, the
 * one a newer installation just made at the same name; null: unless a later installation of the id
 * is registered elsewhere in the scope) and, once every file is gone, its entry in
 * view (0: this program's own) and the list. 0 when a file stays; *restart set when one goes at the
 * restart. The uninstaller and an upgrade that moves the installation both remove through it. */
int RemoveListed(const WalkRoot* root, const wchar_t* folder, const InstalledList* list, REGSAM view,
                 const wchar_t* keep_shortcut, int* restart);
/* Has the folder root\relative (root itself when relative is null) removed at the next restart,
 * after the files left for it, and logs it. */
void LeaveFolderForRestart(const wchar_t* root, const wchar_t* relative);

/* --- uninstall.c ------------------------------------------------------------------------------ */

int RunUninstaller(const SetupParameters* p);

/* --- window.c --------------------------------------------------------------------------------- */

/* The interactive run, starting with folder in the folder box; returns the exit status. */
int RunWindow(Setup* setup, const wchar_t* folder);

/* --- repair.c --------------------------------------------------------------------------------- */

/* The installer's SHA-256 into setup->installer_sha256, on a thread of its own while the files are
 * written; null when there is nothing to hash. Finish waits for it. */
HANDLE StartInstallerDigest(Setup* setup);
void FinishInstallerDigest(HANDLE thread);
/* /REPAIR: starts the installer the installation came from again into its folder, when it is
 * still that very file; 0 once it runs, 1603 when it is gone or changed. */
int RunRepair(const SetupParameters* p);

/* --- commit.c --------------------------------------------------------------------------------- */

/* Installs into setup->target (set), registers, and commits or rolls back; the window's thread
 * and the unattended run both end in it. */
int InstallTarget(Setup* setup);

#endif /* WEXO_SETUP_PROGRAM_H */
