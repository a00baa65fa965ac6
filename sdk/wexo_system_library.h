/* System DLLs for setup programs, loaded from System32 only: a DLL named by a static import or
 * found by the ordinary search could come from the program's own folder, the temp folder or the
 * target, wherever another program of the user put one of that name. Windows only. */
#ifndef WEXO_SYSTEM_LIBRARY_H
#define WEXO_SYSTEM_LIBRARY_H

#ifdef _WIN32
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Loads name (a file name such as L"bcrypt.dll") from the System32 folder and nowhere else, with
 * its own imports looked for there first; NULL when it cannot be loaded from there. */
HMODULE wexo_system_library(const wchar_t* name);

/* name's address in module as a plain function pointer; NULL when module is NULL or lacks it.
 * Cast the result to the function's type. */
void (*wexo_system_call(HMODULE module, const char* name))(void);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */
#endif /* WEXO_SYSTEM_LIBRARY_H */
