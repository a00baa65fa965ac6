/* The switches the setup program takes: /NB- (no window; /S, /QUIET and /QN say the same, as
 * deployment tools write it), /DIR=FOLDER, /LOG=FILE, /ALLUSERS and /DESKTOP=0 for the choices of
 * the folder page, the consents an unattended run needs where
 * the window would ask, and the uninstaller's own. Split by the rule the loader applies to the
 * installer's command line (sdk/wexo_parameters.h): one rule, so that a parameter the loader sees
 * as one is one here. */
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "setup.h"
#include "wexo_parameters.h"

/* 1 when parameter is /name=value (name without case): *value is then the value. */
static int Takes(const wchar_t* parameter, const wchar_t* name, wchar_t** value) {
  const size_t length = wcslen(name);
  if (_wcsnicmp(parameter, name, length) != 0) return 0;
  free(*value);
  *value = _wcsdup(parameter + length);
  return 1;
}

static int Is(const wchar_t* parameter, const wchar_t* name) { return _wcsicmp(parameter, name) == 0; }

int ParseSetupParameters(const wchar_t* text, SetupParameters* out) {
  memset(out, 0, sizeof *out);
  char* utf8 = Utf8Of(text != NULL ? text : L"");
  char* buffer = utf8 != NULL ? (char*)malloc(strlen(utf8) + 1) : NULL;
  if (buffer == NULL) {
    free(utf8);
    return 0;
  }
  const char* cursor = utf8;
  while (wexo_next_parameter(&cursor, buffer, strlen(utf8) + 1) == 1) {
    wchar_t* parameter = WideOf(buffer);
    wchar_t* number = NULL;
    if (parameter == NULL) continue;
    if (Is(parameter, L"/NB-") || Is(parameter, L"/S") || Is(parameter, L"/QUIET") || Is(parameter, L"/QN"))
      out->unattended = 1;
    else if (Is(parameter, L"/UNINSTALL"))
      out->uninstall = 1;
    else if (Is(parameter, L"/ELEVATED"))
      out->elevated_once = 1;
    else if (Is(parameter, L"/ALLUSERS"))
      out->all_users = 1;
    else if (Is(parameter, L"/REPAIR"))
      out->repair = 1;
    else if (Is(parameter, L"/DESKTOP=0"))
      out->no_desktop = 1;
    else if (Is(parameter, L"/ALLOWNONEMPTY"))
      out->allow |= SETUP_ALLOW_NONEMPTY;
    else if (Is(parameter, L"/ALLOWDOWNGRADE"))
      out->allow |= SETUP_ALLOW_DOWNGRADE;
    else if (Is(parameter, L"/ALLOWPUBLISHER"))
      out->allow |= SETUP_ALLOW_PUBLISHER;
    else if (Takes(parameter, L"/DIR=", &out->directory) || Takes(parameter, L"/LOG=", &out->log) ||
             Takes(parameter, L"/TARGET=", &out->target)) {
    } else if (Takes(parameter, L"/PARENT=", &number))
      out->parent = (uintptr_t)wcstoull(number, NULL, 10);
    else if (Takes(parameter, L"/STATUS=", &number))
      out->status = (uintptr_t)wcstoull(number, NULL, 10);
    else if (Takes(parameter, L"/SELF=", &number))
      out->self = (uintptr_t)wcstoull(number, NULL, 10);
    free(number);
    free(parameter);
  }
  free(buffer);
  free(utf8);
  return 1;
}

void FreeSetupParameters(SetupParameters* p) {
  free(p->directory);
  free(p->log);
  free(p->target);
  memset(p, 0, sizeof *p);
}
