#pragma once
// The command interpreter: a command line handed to /bin/sh -c.

// Flushes standard output, runs the command line through std::system
// (/bin/sh -c) with the command's standard output sent to standard error,
// so that nothing it prints lands in the page, and waits until it has
// ended. Returns std::system's status, -1 when it could not be started.
int platform_run_command(const char* command_line);
