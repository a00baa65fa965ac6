// The access list of the run's private directory, built apart from its use so that a test can see
// the descriptor itself: Windows is the only one that enforces it.
#pragma once

#include <windows.h>

namespace wexo::win32 {

/// True when the process token is elevated; a token that cannot be asked counts as elevated, which
/// only takes the stricter road.
bool ProcessIsElevated() noexcept;

// Room for one SID, as large as the platform lets a SID grow.
struct SidBuffer {
  alignas(DWORD) BYTE bytes[SECURITY_MAX_SID_SIZE];
};

/// Not elevated: the current user, the Administrators and SYSTEM, as full access inherited by what
/// is made inside. Elevated: Administrators and SYSTEM only, and a High mandatory label that keeps
/// every process below High from writing into it; the user's own unelevated processes are then
/// locked out although they run under the same account. The list is protected, so nothing of the
/// parent directory is inherited on top of it.
class PrivateSecurity {
 public:
  bool Build(bool elevated) noexcept;
  SECURITY_ATTRIBUTES* Attributes() noexcept { return &attributes_; }
  PSECURITY_DESCRIPTOR Descriptor() noexcept { return &descriptor_; }

 private:
  SidBuffer user_{};
  SidBuffer admins_{};
  SidBuffer system_{};
  SidBuffer high_{};
  alignas(DWORD) BYTE acl_[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)]{};
  alignas(DWORD) BYTE sacl_[sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) + SECURITY_MAX_SID_SIZE]{};
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace wexo::win32
