/*
 * Runs a command line through the platform runner, turning the limit into milliseconds.
 */
#include "toolkit/command.h"

#include "platform/command_runner.h"

static_assert(kCommandLineTimedOut == kCommandTimedOut);

int run_command_line(const char* command_line, int timeout_seconds)
{
    return platform_run_command(command_line, timeout_seconds * 1000LL);
}
