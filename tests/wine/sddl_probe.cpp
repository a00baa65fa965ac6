// The Wine tests' view of the private directory's access list: Wine neither stores nor enforces
// access lists and reports one it makes up, so the test reads the descriptor the loader's own code
// builds, for the elevated and the unelevated run, converted to SDDL in this process.
//
//   sddl_probe REPORT    writes user=, elevated=, and sddl-elevated= / sddl-limited= lines
#include <windows.h>
#include <sddl.h>

#include <cstdio>

#include "platform/win32/private_security.h"

namespace {

void WriteDescriptor(std::FILE* out, const char* key, bool elevated) {
  wexo::win32::PrivateSecurity security;
  wchar_t* text = nullptr;
  if (!security.Build(elevated) ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorW(security.Descriptor(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
    std::fprintf(out, "%s=failed %lu\n", key, ::GetLastError());
    return;
  }
  std::fprintf(out, "%s=%ls\n", key, text);
  ::LocalFree(text);
  // Wine's converter knows no mandatory label entry, so the label is written out by hand, in the
  // form SDDL gives it: (ML;flags;NW;;;label SID).
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL sacl = nullptr;
  void* ace = nullptr;
  wchar_t* sid = nullptr;
  std::fprintf(out, "%s-label=", key);
  if (::GetSecurityDescriptorSacl(security.Descriptor(), &present, &sacl, &defaulted) && present &&
      sacl != nullptr && sacl->AceCount == 1 && ::GetAce(sacl, 0, &ace)) {
    const auto* label = static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    if (::ConvertSidToStringSidW(const_cast<DWORD*>(&label->SidStart), &sid)) {
      std::fprintf(out, "(%s;%s;%s;;;%ls)",
                   label->Header.AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE ? "ML" : "?",
                   label->Header.AceFlags == (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) ? "OICI" : "?",
                   label->Mask == SYSTEM_MANDATORY_LABEL_NO_WRITE_UP ? "NW" : "?", sid);
      ::LocalFree(sid);
    }
  }
  std::fputs("\n", out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::FILE* out = ::_wfopen(argv[1], L"wb");
  if (out == nullptr) return 1;
  HANDLE token = nullptr;
  alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD length = 0;
  wchar_t* sid = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) &&
      ::GetTokenInformation(token, TokenUser, user, sizeof user, &length) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) {
    std::fprintf(out, "user=%ls\n", sid);
    ::LocalFree(sid);
  }
  if (token != nullptr) ::CloseHandle(token);
  std::fprintf(out, "elevated=%d\n", wexo::win32::ProcessIsElevated() ? 1 : 0);
  WriteDescriptor(out, "sddl-elevated", true);
  WriteDescriptor(out, "sddl-limited", false);
  std::fclose(out);
  return 0;
}
