#pragma once
// Console services: text colour and terminal tests. Colours are ANSI SGR
// sequences and are written only when standard output is a terminal.

bool platform_stdout_is_terminal();
bool platform_stdin_is_terminal();

// Sets foreground (bits 0-3) and background (bits 4-7) as a console text
// attribute: bit 0 blue, 1 green, 2 red, 3 intensity in each nibble.
void platform_set_console_attribute(int attribute);
