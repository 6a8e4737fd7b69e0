#include "platform/console.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Console colour bits are blue=1, green=2, red=4; ANSI numbers red=1, green=2, blue=4.
int ansi_colour_of(int nibble)
{
    return ((nibble & 4) ? 1 : 0) | (nibble & 2) | ((nibble & 1) ? 4 : 0);
}

}  // namespace

bool platform_stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool platform_stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

void platform_set_console_attribute(int attribute)
{
    if (!platform_stdout_is_terminal()) {
        return;
    }
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x0F;
    const int fg_code = ((foreground & 8) ? 90 : 30) + ansi_colour_of(foreground);
    const int bg_code = ((background & 8) ? 100 : 40) + ansi_colour_of(background);
    std::printf("\033[%d;%dm", fg_code, bg_code);
    std::fflush(stdout);
}
