#include "platform/command_runner.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int platform_run_command(const char* command_line)
{
    std::fflush(stdout);
    const int saved_output = dup(STDOUT_FILENO);
    if (saved_output >= 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    const int status = std::system(command_line);
    if (saved_output >= 0) {
        dup2(saved_output, STDOUT_FILENO);
        close(saved_output);
    }
    return status;
}
