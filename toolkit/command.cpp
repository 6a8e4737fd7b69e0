#include "toolkit/command.h"

#include "platform/command_runner.h"

int run_command_line(const char* command_line) { return platform_run_command(command_line); }
