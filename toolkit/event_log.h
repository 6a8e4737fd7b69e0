#pragma once
// The CSV event log: one line per event, appended by opening and closing the
// file each time, capped at one mebibyte.
//
// Line: "date","time","address"[,"event"[,"detail 1"[,"detail 2"]]] CR LF,
// date "Y/m/d" and time "H:i:s" in local time; empty fields after the
// address are left out. A double quote inside a field is written doubled and
// CR or LF as a space, so no field can break its line. A field that begins
// with "=", "+", "-", "@", tab or CR gets a leading "'", so a spreadsheet
// never reads it as a formula; a field of just "-" (the placeholder for an
// empty value) is written as it is. When the file is
// larger than 1 048 576 bytes it is first renamed to "<file>.1" (replacing
// an older one) and the new file starts with the line
// "date","time","* Log reached 1048576 bytes (earlier lines in <name>.1) *","","".
// A new log gets mode 0640 (less what the umask takes): the web server's
// group may read it, nobody else.

inline constexpr long long kEventLogCap = 1048576;
inline constexpr char kOlderLogSuffix[] = ".1";
inline constexpr unsigned kEventLogMode = 0640;

struct LogEvent {
    const char* path;     // the log file
    int flag;             // callers pass 1; not used
    const char* address;  // client or server address
    const char* event;    // event name, e.g. "IP-Banned"
    const char* detail1;  // optional
    const char* detail2;  // optional
};

// 1 when the line was written; 0 for an empty path or when the file cannot
// be opened for appending or written. Prints nothing.
int log_event(const LogEvent& event);

// log_event with address and event ("-" for each that is empty), no details.
int log_event_short(const char* path, const char* address, const char* event, int flag);

// log_event with address, event and one detail ("-" for each that is empty).
int log_event_detail(const char* path, const char* address, const char* event, const char* detail, int flag);
