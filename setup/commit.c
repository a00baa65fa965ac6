/* The end of an install, the window's and the unattended run's alike: the files, the registration,
 * then the commit (or the rollback), the older version's leftovers and the earlier installations
 * this one replaces. */
#include "setup.h"

#include <psapi.h>

#include <string.h>

#include "safe_path.h"

/* The older version's folders that are empty now go too; a user's own files keep theirs, and a
 * folder that became a link is left with what it leads to. */
static void RemoveDroppedFolders(Setup* setup) {
  WalkRoot root;
  if (setup->old_folder_count == 0 || OpenWalkRoot(setup->long_target, &root) != WALK_OK) return;
  for (size_t i = setup->old_folder_count; i-- > 0;) {
    const WalkResult result = RemoveBelow(&root, setup->old_folders[i], 1);
    if (result == WALK_OK)
      LogWide("removed the folder ", setup->old_folders[i]);
    else if (result == WALK_LINK)
      LogWide("not removed, a link or a name of another kind on the way: ", setup->old_folders[i]);
  }
  CloseWalkRoot(&root);
}

int InstallTarget(Setup* setup) {
  HANDLE digest = StartInstallerDigest(setup);
  int status = InstallFiles(setup);
  FinishInstallerDigest(digest);
  if (status == SETUP_EXIT_OK && !Register(setup)) {
    RollBack(setup);
    status = SETUP_EXIT_FAILED;
  }
  if (status == SETUP_EXIT_OK) {
    CommitInstall(setup);
    RemoveDroppedFolders(setup);
    if (setup->restart_needed) status = SETUP_EXIT_RESTART;
    /* Moving an installation: the new copy is in place and registered before the old one goes. */
    status = RemoveEarlier(setup, status);
  }
  /* The working set's peak, for the benchmark that holds it to a bound whatever the folder's size. */
  PROCESS_MEMORY_COUNTERS memory;
  memset(&memory, 0, sizeof memory);
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    Log("peak working set %lu KB", (unsigned long)(memory.PeakWorkingSetSize / 1024));
  Log("exit status %d", status);
  return status;
}
