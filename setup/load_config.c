/* The setup program's load configuration: its DependentLoadFlags, so that the DLLs its imports
 * pull in are looked for in System32 only (Windows 10 on), never in the temp folder or the
 * installed folder it starts from; and its stack guard. zstd's decoder in the SDK is built with
 * -fstack-protector-strong, and libssp's own guard would seed itself before main through
 * CryptAcquireContext, which loads a provider whose imports the system looks for beside the
 * program (a planted bcrypt.dll in the installed folder was loaded that way). Named as the
 * image's security cookie, the guard is made random by the system before any code runs, as the
 * stub's is, and libssp is never linked. The toolchain's linker leaves the directory entry empty;
 * the stub's set_load_config.py fills it from the link map, as for the stub. */
#include <stdint.h>
#include <windows.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

/* The values the system looks for before it writes a random cookie. */
#if defined(_WIN64)
#define WEXO_DEFAULT_COOKIE ((uintptr_t)0x00002B992DDFA232ull)
#else
#define WEXO_DEFAULT_COOKIE ((uintptr_t)0xBB40E64Eu)
#endif

uintptr_t __stack_chk_guard = WEXO_DEFAULT_COOKIE;

/* A smashed frame ends the process at once, with no handler run on the damaged stack. */
__attribute__((noreturn)) void __stack_chk_fail(void) {
  __asm__ volatile("int $0x29" : : "c"(2));
  TerminateProcess(GetCurrentProcess(), 0xC0000409u);
  __builtin_unreachable();
}

/* The toolchain's headers still call DependentLoadFlags by its old name, Reserved1. */
const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY),
    .SecurityCookie = (ULONG_PTR)&__stack_chk_guard,
    .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
