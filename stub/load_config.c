/* The stub's load configuration and stack guard. gcc's -fstack-protector-strong checks every
 * frame with arrays against one global guard; the load configuration names that guard as the
 * image's security cookie, so Windows (and Wine) replaces its well-known start value with a random
 * one before any code of the stub runs, without the import of ADVAPI32 that libssp's own start-up
 * would bring. The toolchain's linker leaves the directory entry empty; set_load_config.py fills
 * it from the link map. */
#include <stdint.h>
#include <windows.h>

/* The values the system looks for before it writes a random cookie. */
#if defined(_WIN64)
#define WEXO_DEFAULT_COOKIE ((uintptr_t)0x00002B992DDFA232ull)
#else
#define WEXO_DEFAULT_COOKIE ((uintptr_t)0xBB40E64Eu)
#endif

uintptr_t __stack_chk_guard = WEXO_DEFAULT_COOKIE;

/* A smashed frame ends the process at once, with no handler run on the damaged stack: the fast
 * fail of a stack cookie where the system has it (Windows 8 on), else termination with its code. */
__attribute__((noreturn)) void __stack_chk_fail(void) {
  __asm__ volatile("int $0x29" : : "c"(2));
  TerminateProcess(GetCurrentProcess(), 0xC0000409u);
  __builtin_unreachable();
}

const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY),
    .SecurityCookie = (ULONG_PTR)&__stack_chk_guard,
};
