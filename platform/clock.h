#pragma once
// Wall-clock time and sleeping: the local and universal calendar fields of
// the current moment, a bounded pause, and a monotonic clock for deadlines.

struct ClockFields {
    int year = 0;         // four digits
    int month = 0;        // 1-12
    int day = 0;          // 1-31
    int hour = 0;         // 0-23
    int minute = 0;       // 0-59
    int second = 0;       // 0-60
    int millisecond = 0;  // 0-999
};

// The current moment in the machine's local time zone.
ClockFields platform_local_time();
// The current moment in UTC.
ClockFields platform_system_time();

// Pauses the process for the given number of milliseconds (nothing for 0 or
// less); resumes early only if the pause cannot be slept.
void platform_sleep_milliseconds(int milliseconds);
void platform_sleep_microseconds(long microseconds);

// Milliseconds on a clock that never jumps (not the time of day); only
// differences between two readings mean anything.
long long platform_monotonic_milliseconds();
