#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace {

ClockFields fields_of(const std::tm& broken_down, long nanoseconds)
{
    ClockFields fields;
    fields.year = broken_down.tm_year + 1900;
    fields.month = broken_down.tm_mon + 1;
    fields.day = broken_down.tm_mday;
    fields.hour = broken_down.tm_hour;
    fields.minute = broken_down.tm_min;
    fields.second = broken_down.tm_sec;
    fields.millisecond = static_cast<int>(nanoseconds / 1000000);
    return fields;
}

ClockFields current_time(bool local)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm broken_down{};
    if (local) {
        localtime_r(&now.tv_sec, &broken_down);
    } else {
        gmtime_r(&now.tv_sec, &broken_down);
    }
    return fields_of(broken_down, now.tv_nsec);
}

}  // namespace

ClockFields platform_local_time() { return current_time(true); }

ClockFields platform_system_time() { return current_time(false); }

void platform_sleep_microseconds(long microseconds)
{
    if (microseconds <= 0) {
        return;
    }
    timespec remaining{microseconds / 1000000, (microseconds % 1000000) * 1000L};
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

void platform_sleep_milliseconds(int milliseconds) { platform_sleep_microseconds(milliseconds * 1000L); }

long long platform_monotonic_milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
