/* The stack guard of the programs Windows starts from an installer, the stub and the stock setup
 * program. gcc's -fstack-protector-strong checks every frame with arrays against one global guard;
 * each program's load configuration names it as the image's security cookie, so Windows (and
 * Wine) replaces its well-known start value with a random one before any code runs. libssp's own
 * guard would instead seed itself before main through CryptAcquireContext, which imports ADVAPI32
 * and loads a crypto provider whose own imports the system looks for beside the program. */
#include "stack_guard.h"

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
