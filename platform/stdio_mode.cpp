/*
 * Gives calls that switch a standard stream's mode empty bodies to link against.
 */
#include "platform/stdio_mode.h"

void platform_set_stdin_binary() {}
void platform_set_stdin_text() {}
void platform_set_stdout_binary() {}
