/* The Wine tests' view of the access lists the setup program builds (setup/security.c): Wine
 * neither stores nor enforces them, so the descriptors are converted to SDDL in this process.
 *
 *   setup_security_probe REPORT   writes user=, private-elevated=, private-elevated-label=,
 *                                 private-limited=, protected= lines */
#include <windows.h>
#include <sddl.h>
#include <stdio.h>

#include "security.h"

static void Write(FILE* out, const char* key, FolderSecurity* s, int built) {
  wchar_t* text = NULL;
  if (!built || !ConvertSecurityDescriptorToStringSecurityDescriptorW(
                    &s->descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, NULL)) {
    fprintf(out, "%s=failed %lu\n", key, (unsigned long)GetLastError());
    return;
  }
  fprintf(out, "%s=%ls\n", key, text);
  LocalFree(text);
  /* Wine's converter knows no mandatory label entry: it is written out by hand, as SDDL gives it. */
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = NULL;
  void* ace = NULL;
  wchar_t* sid = NULL;
  fprintf(out, "%s-label=", key);
  if (GetSecurityDescriptorSacl(&s->descriptor, &present, &sacl, &defaulted) && present && sacl != NULL &&
      sacl->AceCount == 1 && GetAce(sacl, 0, &ace)) {
    const SYSTEM_MANDATORY_LABEL_ACE* label = (const SYSTEM_MANDATORY_LABEL_ACE*)ace;
    if (ConvertSidToStringSidW((PSID)&label->SidStart, &sid)) {
      fprintf(out, "(%s;%s;%s;;;%ls)", label->Header.AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE ? "ML" : "?",
              label->Header.AceFlags == (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) ? "OICI" : "?",
              label->Mask == SYSTEM_MANDATORY_LABEL_NO_WRITE_UP ? "NW" : "?", sid);
      LocalFree(sid);
    }
  }
  fputs("\n", out);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  FILE* out = _wfopen(argv[1], L"wb");
  if (out == NULL) return 1;
  HANDLE token = NULL;
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD length = 0;
  wchar_t* sid = NULL;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenUser, &info, sizeof info, &length) &&
      ConvertSidToStringSidW(info.user.User.Sid, &sid)) {
    fprintf(out, "user=%ls\n", sid);
    LocalFree(sid);
  }
  if (token != NULL) CloseHandle(token);
  FolderSecurity s;
  Write(out, "private-elevated", &s, BuildPrivateSecurity(&s, 1));
  Write(out, "private-limited", &s, BuildPrivateSecurity(&s, 0));
  Write(out, "protected", &s, BuildProtectedSecurity(&s));
  fclose(out);
  return 0;
}
