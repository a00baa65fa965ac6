// The private directory's descriptor and the elevation test that chooses it.
#include "platform/win32/private_security.h"

#include "platform/win32/scoped_handle.h"
#include "platform/win32/security_calls.h"

namespace wexo::win32 {

namespace {

// Only called where LoadSecurityCalls has given the table: Usable() comes first.
const SecurityCalls& Sec() noexcept { return *LoadSecurityCalls(); }
bool Usable() noexcept { return LoadSecurityCalls() != nullptr; }

// The process token, or none when it cannot be opened.
ProcessHandle OpenToken() noexcept {
  HANDLE h = nullptr;
  // The handle is put back to null on failure because null is what ProcessHandle takes for none,
  // so callers need only ask Valid().
  if (!Sec().OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &h)) h = nullptr;
  return ProcessHandle(h);
}

bool WellKnown(WELL_KNOWN_SID_TYPE type, SidBuffer& sid) noexcept {
  // Goes in as the room available and comes back as the length used; a SID that does not fit makes
  // the call fail.
  DWORD size = sizeof sid.bytes;
  return Sec().CreateWellKnownSid(type, nullptr, sid.bytes, &size) != 0;
}

}  // namespace

bool ProcessIsElevated() noexcept {
  if (!Usable()) return true;  // the stricter road, as for a token that cannot be asked
  const ProcessHandle token = OpenToken();
  if (!token.Valid()) return true;
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  if (!Sec().GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &length))
    return true;
  return elevation.TokenIsElevated != 0;
}

// Attributes() is fit for use only after this has returned true: attributes_ is filled last, so a
// failure on the way leaves it without a descriptor.
bool PrivateSecurity::Build(bool elevated) noexcept {
  if (!Usable()) return false;
  if (!WellKnown(WinBuiltinAdministratorsSid, admins_) || !WellKnown(WinLocalSystemSid, system_))
    return false;
  // The third place stays null for an elevated run, and the loop below skips it, which gives two
  // entries instead of three.
  PSID members[3] = {admins_.bytes, system_.bytes, nullptr};
  if (!elevated) {
    const ProcessHandle token = OpenToken();
    if (!token.Valid()) return false;
    // TOKEN_USER holds only a pointer to the SID, which the system writes behind it in the same
    // buffer; hence the extra room, and the copy into user_ before this block ends.
    alignas(TOKEN_USER) BYTE userInfo[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD length = 0;
    if (!Sec().GetTokenInformation(token.Get(), TokenUser, userInfo, sizeof userInfo, &length)) return false;
    if (!Sec().CopySid(sizeof user_.bytes, user_.bytes, reinterpret_cast<TOKEN_USER*>(userInfo)->User.Sid))
      return false;
    members[2] = members[1];
    members[1] = members[0];
    members[0] = user_.bytes;
  }
  const auto acl = reinterpret_cast<PACL>(acl_);
  if (!Sec().InitializeAcl(acl, sizeof acl_, ACL_REVISION)) return false;
  for (const PSID sid : members) {
    if (sid != nullptr &&
        !Sec().AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                     FILE_ALL_ACCESS, sid)) {
      return false;
    }
  }
  if (!Sec().InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return false;
  // The descriptor keeps the address of acl_, not a copy, as attributes_ keeps that of
  // descriptor_; this object must therefore stay in place and alive while either is used.
  if (!Sec().SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) return false;
  if (!Sec().SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return false;
  if (elevated) {
    const auto sacl = reinterpret_cast<PACL>(sacl_);
    if (!WellKnown(WinHighLabelSid, high_)) return false;
    if (!Sec().InitializeAcl(sacl, sizeof sacl_, ACL_REVISION)) return false;
    // The label bars only writing from below; reading is left to the access list above, which does
    // not name the user here.
    if (!Sec().AddMandatoryAce(sacl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, high_.bytes)) {
      return false;
    }
    if (!Sec().SetSecurityDescriptorSacl(&descriptor_, TRUE, sacl, FALSE)) return false;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  return true;
}

}  // namespace wexo::win32
