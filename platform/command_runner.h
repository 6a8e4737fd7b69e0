#pragma once
// The command interpreter: a command line handed to /bin/sh -c, in a process
// group of its own so that everything it starts can be ended together.

// Result of platform_run_command when the time limit ended the command.
inline constexpr int kCommandTimedOut = -2;

// Flushes standard output and runs the command line as /bin/sh -c in a new
// process group, with the command's standard output sent to standard error
// (nothing it prints lands in the page) and standard input from /dev/null.
// Waits at most timeout_milliseconds for the shell to end; past that, the
// whole process group is killed and kCommandTimedOut returned. Otherwise
// returns the shell's wait status; -1 when it could not be started.
int platform_run_command(const char* command_line, long long timeout_milliseconds);
