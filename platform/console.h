#pragma once
// Console services: text colour, terminal tests and waiting for a key. Colours are ANSI SGR
// sequences and are written only when standard output is a terminal.

bool platform_stdout_is_terminal();
bool platform_stdin_is_terminal();

// Sets foreground (bits 0-3) and background (bits 4-7) as a console text
// attribute: bit 0 blue, 1 green, 2 red, 3 intensity in each nibble.
void platform_set_console_attribute(int attribute);

// When standard input is a terminal: discards keys already typed, writes
// prompt, waits (checking every 50 ms, echo and line editing off) at most
// max_milliseconds until a key is waiting and leaves it unread, then writes
// a line feed. The terminal's mode is put
// back afterwards. Nothing at all when standard input is not a terminal.
void platform_wait_for_key(const char* prompt, int max_milliseconds);
