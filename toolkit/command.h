#pragma once
// Running an administrator's command line (such as a mail program) from a
// request, within a time limit.

// Result of run_command_line when the time limit ended the command.
inline constexpr int kCommandLineTimedOut = -2;

// Runs the command line through /bin/sh -c in a process group of its own
// and waits at most timeout_seconds for it; past that the whole group is
// killed and kCommandLineTimedOut returned. Standard output is flushed first and
// the command's standard output goes to standard error, so nothing it
// prints lands in the page; its standard input is /dev/null. The caller
// makes sure no outside value can add shell syntax. Returns the shell's wait
// status, -1 when it could not be started.
int run_command_line(const char* command_line, int timeout_seconds);
