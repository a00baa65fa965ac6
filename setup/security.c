/* The descriptors of security.h. */
#include "security.h"

/* Fills a caller's FolderSecurity with an access list and the attributes that pass it to a create
   call. Each builder first writes the SIDs into their slots, then Describe turns the leading slots
   into the list. The descriptor points into the same structure, so that must stay in place,
   unmoved, while the attributes are in use. */
static int WellKnown(WELL_KNOWN_SID_TYPE type, BYTE* sid) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  return CreateWellKnownSid(type, NULL, sid, &size) != 0;
}

static int CurrentUser(BYTE* sid) {
  HANDLE token;
  /* The SID follows TOKEN_USER in the same buffer and is pointed to from it, hence the extra bytes
     and the copy before returning. */
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD length = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
  const int ok = GetTokenInformation(token, TokenUser, &info, sizeof info, &length) &&
                 CopySid(SECURITY_MAX_SID_SIZE, sid, info.user.User.Sid);
  CloseHandle(token);
  return ok;
}

/* The list of count members, each with its access, inherited by files and folders inside. */
static int Describe(FolderSecurity* s, const DWORD* access, int count) {
  PACL acl = (PACL)s->acl;
  if (!InitializeAcl(acl, sizeof s->acl, ACL_REVISION)) return 0;
  for (int i = 0; i < count; ++i)
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, access[i],
                               s->sids[i]))
      return 0;
  if (!InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION)) return 0;
  if (!SetSecurityDescriptorDacl(&s->descriptor, TRUE, acl, FALSE)) return 0;
  /* Without this flag, inheritable entries of the parent folder could be added to the list. */
  if (!SetSecurityDescriptorControl(&s->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return 0;
  s->attributes.nLength = sizeof s->attributes;
  s->attributes.lpSecurityDescriptor = &s->descriptor;
  s->attributes.bInheritHandle = FALSE;
  return 1;
}

int BuildPrivateSecurity(FolderSecurity* s, int elevated) {
  static const DWORD kFull[3] = {FILE_ALL_ACCESS, FILE_ALL_ACCESS, FILE_ALL_ACCESS};
  int n = 0;
  /* Elevated, the && stops before n++, so Administrators and SYSTEM take slots 0 and 1 and n ends
     at 2; otherwise the user comes first and n ends at 3. */
  if (!elevated && !CurrentUser(s->sids[n++])) return 0;
  if (!WellKnown(WinBuiltinAdministratorsSid, s->sids[n++]) || !WellKnown(WinLocalSystemSid, s->sids[n++]))
    return 0;
  if (!Describe(s, kFull, n)) return 0;
  if (!elevated) return 1;
  PACL sacl = (PACL)s->sacl;
  /* Slot 3 lies beyond the n entries Describe read, so the label's SID overwrites none of them. */
  return WellKnown(WinHighLabelSid, s->sids[3]) && InitializeAcl(sacl, sizeof s->sacl, ACL_REVISION) &&
         AddMandatoryAce(sacl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                         SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, s->sids[3]) &&
         SetSecurityDescriptorSacl(&s->descriptor, TRUE, sacl, FALSE);
}

int BuildProtectedSecurity(FolderSecurity* s) {
  static const DWORD kAccess[3] = {FILE_ALL_ACCESS, FILE_ALL_ACCESS,
                                   FILE_GENERIC_READ | FILE_GENERIC_EXECUTE};
  return WellKnown(WinBuiltinAdministratorsSid, s->sids[0]) && WellKnown(WinLocalSystemSid, s->sids[1]) &&
         WellKnown(WinBuiltinUsersSid, s->sids[2]) && Describe(s, kAccess, 3);
}
