/* The access lists the setup program gives what it creates: its uninstaller's private working
 * folder, and the folders an elevated install makes where nothing protects them. Built apart from
 * their use so that a test can see the descriptors: Windows is the only one that enforces them. */
#ifndef WEXO_SETUP_SECURITY_H
#define WEXO_SETUP_SECURITY_H

#include <windows.h>

typedef struct FolderSecurity {
  BYTE sids[4][SECURITY_MAX_SID_SIZE];
  BYTE acl[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
  BYTE sacl[sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) + SECURITY_MAX_SID_SIZE];
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;
} FolderSecurity;

/* As the stub's own working folder: not elevated, the user, the Administrators and SYSTEM, full
 * access; elevated, the Administrators and SYSTEM only, and a High mandatory label so that the
 * user's unelevated processes cannot write into it although they run under the same account.
 * Protected, inherited by what is made inside. 0 when it cannot be built. */
int BuildPrivateSecurity(FolderSecurity* s, int elevated);

/* A folder an elevated install makes outside Program Files: the Administrators and SYSTEM full
 * access, the Users read and execute, protected from what the parent would pass on, so that no
 * user can change the program an administrator installed. 0 when it cannot be built. */
int BuildProtectedSecurity(FolderSecurity* s);

#endif /* WEXO_SETUP_SECURITY_H */
