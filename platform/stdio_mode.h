#pragma once
// Binary and text mode of the standard streams. POSIX streams never translate
// line ends, so both switches do nothing; the call sites stay.

void platform_set_stdin_binary();
void platform_set_stdin_text();
void platform_set_stdout_binary();
