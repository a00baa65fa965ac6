/* The installer's parameters for setup programs, split exactly as the stub splits them: the rules
 * of CommandLineToArgvW for the arguments after the program's name (format/wexo_arguments.h, and
 * docs/format.md, "The installer's parameters"). Texts are UTF-8, as wexo_hand_off gives them. */
#ifndef WEXO_PARAMETERS_H
#define WEXO_PARAMETERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the next parameter from *cursor (start with the hand-off's parameters) into buffer, NUL
 * terminated, and moves *cursor past it. Returns 1 for a parameter (an empty one, "", counts), 0
 * when none is left, -1 when buffer is too small (nothing moved; strlen(*cursor) + 1 bytes always
 * suffice). Leading blanks and tabs are skipped, as the stub skips them. */
int wexo_next_parameter(const char** cursor, char* buffer, size_t size);

/* 1 when a parameter is "/" followed by name, ASCII letters compared without case: the test the
 * stub makes for /SP- and /NB- (wexo_has_switch(p, "SP-")). 0 when none is; -1 out of memory. */
int wexo_has_switch(const char* parameters, const char* name);

/* The value of the last parameter of the form "/NAME=value" (NAME compared as in wexo_has_switch,
 * the value as given, quotation marks removed by the splitting): 1 and the value in buffer, NUL
 * terminated; 0 when no parameter has that name; -1 when buffer is too small or out of memory. */
int wexo_parameter_value(const char* parameters, const char* name, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* WEXO_PARAMETERS_H */
