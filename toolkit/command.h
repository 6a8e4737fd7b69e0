#pragma once
// Running an administrator's command line (such as a mail program) from a
// request.

// Runs the command line through /bin/sh -c and waits until it has ended.
// Standard output is flushed first and the command's standard output goes
// to standard error, so nothing it prints lands in the page. The caller
// makes sure no outside value can add shell syntax. Returns the shell's wait
// status, -1 when it could not be started.
int run_command_line(const char* command_line);
