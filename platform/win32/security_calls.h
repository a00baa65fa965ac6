// The security calls that build the private directory's descriptor, taken from KERNELBASE, which
// every process has loaded, where it exports them (Windows 8 and later), and from ADVAPI32 by
// System32 path otherwise. Imported, ADVAPI32 would come into every run with SECHOST and UCRTBASE
// behind it: under Wine 0.7 MB and 3 to 4 ms of each start.
#pragma once

#include <windows.h>

namespace wexo::win32 {

struct SecurityCalls {
  decltype(&::OpenProcessToken) OpenProcessToken;
  decltype(&::GetTokenInformation) GetTokenInformation;
  decltype(&::CreateWellKnownSid) CreateWellKnownSid;
  decltype(&::CopySid) CopySid;
  decltype(&::InitializeAcl) InitializeAcl;
  decltype(&::AddAccessAllowedAceEx) AddAccessAllowedAceEx;
  decltype(&::AddMandatoryAce) AddMandatoryAce;
  decltype(&::InitializeSecurityDescriptor) InitializeSecurityDescriptor;
  decltype(&::SetSecurityDescriptorDacl) SetSecurityDescriptorDacl;
  decltype(&::SetSecurityDescriptorSacl) SetSecurityDescriptorSacl;
  decltype(&::SetSecurityDescriptorControl) SetSecurityDescriptorControl;
};

/// Resolves every call on the first use; null when no DLL has them all, then on every later call.
const SecurityCalls* LoadSecurityCalls() noexcept;

}  // namespace wexo::win32
