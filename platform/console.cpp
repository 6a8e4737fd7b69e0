#include "platform/console.h"

#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kKeyPollMilliseconds = 50;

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

void platform_wait_for_key(const char* prompt, int max_milliseconds)
{
    if (!platform_stdin_is_terminal()) {
        return;
    }
    termios saved{};
    const bool have_mode = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (have_mode) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int most_polls = max_milliseconds / kKeyPollMilliseconds;
    int polls = 0;
    while (polls < most_polls && poll(&input, 1, kKeyPollMilliseconds) == 0) {
        ++polls;
    }
    if (have_mode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    std::fputs("\n", stdout);
}
