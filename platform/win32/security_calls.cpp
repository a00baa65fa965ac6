// The security calls resolved from KERNELBASE or, where it lacks them, from ADVAPI32.
#include "platform/win32/security_calls.h"

#include "platform/win32/system_library.h"

namespace wexo::win32 {

namespace {

enum class Load { kNotYet, kDone, kFailed };
Load load = Load::kNotYet;
SecurityCalls table{};

bool ResolveAll(HMODULE module) noexcept {
  return module != nullptr && Resolve(module, "OpenProcessToken", table.OpenProcessToken) &&
         Resolve(module, "GetTokenInformation", table.GetTokenInformation) &&
         Resolve(module, "CreateWellKnownSid", table.CreateWellKnownSid) &&
         Resolve(module, "CopySid", table.CopySid) && Resolve(module, "InitializeAcl", table.InitializeAcl) &&
         Resolve(module, "AddAccessAllowedAceEx", table.AddAccessAllowedAceEx) &&
         Resolve(module, "AddMandatoryAce", table.AddMandatoryAce) &&
         Resolve(module, "InitializeSecurityDescriptor", table.InitializeSecurityDescriptor) &&
         Resolve(module, "SetSecurityDescriptorDacl", table.SetSecurityDescriptorDacl) &&
         Resolve(module, "SetSecurityDescriptorSacl", table.SetSecurityDescriptorSacl) &&
         Resolve(module, "SetSecurityDescriptorControl", table.SetSecurityDescriptorControl);
}

}  // namespace

const SecurityCalls* LoadSecurityCalls() noexcept {
  if (load == Load::kNotYet) {
    // Windows 7's KERNELBASE has none of them; its ADVAPI32 is a known DLL, mapped from System32.
    const bool found =
        ResolveAll(::GetModuleHandleW(L"kernelbase.dll")) || ResolveAll(LoadSystemLibrary(L"advapi32.dll"));
    load = found ? Load::kDone : Load::kFailed;
  }
  return load == Load::kDone ? &table : nullptr;
}

}  // namespace wexo::win32
