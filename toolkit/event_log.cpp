#include "toolkit/event_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/date_time.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace {

// The dash keeps the column in place, since append_optional_field drops an empty text together
// with its comma.
const char* or_dash(const char* text) { return is_empty(text) ? "-" : text; }

// A spreadsheet reads a cell that starts with one of these as a formula.
// The logger's own "-" for an empty value is no formula and stays as it is.
bool could_start_formula(const char* text)
{
    // strchr also finds the terminator of its set, so an empty text needs the separate test.
    return std::strchr("=+-@\t\r", *text) != nullptr && *text != '\0' && std::strcmp(text, "-") != 0;
}

void append_field(std::string* line, const char* text, bool leading_comma)
{
    if (leading_comma) {
        *line += ',';
    }
    *line += '"';
    if (could_start_formula(text)) {
        *line += '\'';
    }
    // Quotes are doubled and line breaks become spaces, so a record stays on one line: a "b" is
    // written as "a ""b""".
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"') {
            *line += "\"\"";
        } else {
            *line += (*c == '\r' || *c == '\n') ? ' ' : *c;
        }
    }
    *line += '"';
}

void append_optional_field(std::string* line, const char* text)
{
    if (!is_empty(text)) {
        append_field(line, text, true);
    }
}

std::string date_and_time_fields(std::time_t moment)
{
    std::string fields;
    // append_field copies the text out of format_time's shared buffer before the next call
    // overwrites it.
    append_field(&fields, format_time("Y/m/d", moment), false);
    append_field(&fields, format_time("H:i:s", moment), true);
    return fields;
}

// The whole text goes out in one write when the stream closes, so lines of
// concurrent processes do not mix.
bool append_in_one_write(const char* path, const std::string& text)
{
    FILE* file = platform_open_for_append(path, kEventLogMode);
    if (file == nullptr) {
        return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, text.size() + 1);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int log_event(const LogEvent& event)
{
    if (is_empty(event.path)) {
        return 0;
    }
    // Rotated, never emptied: a flood of refused requests must not wipe
    // the lines before it.
    const std::string older = std::string(event.path) + kOlderLogSuffix;
    const bool rotated = file_exists(event.path) && file_size(event.path) > kEventLogCap &&
                         rename_file(event.path, older.c_str());
    const std::time_t moment = now_epoch();
    const std::string stamp = date_and_time_fields(moment);
    std::string text;
    if (rotated) {
        text = stamp + ",\"* Log reached " + std::to_string(kEventLogCap) + " bytes (earlier lines in " +
               file_name_of(older.c_str()) + ") *\",\"\",\"\"\r\n";
    }
    text += stamp;
    append_field(&text, event.address ? event.address : "", true);
    append_optional_field(&text, event.event);
    append_optional_field(&text, event.detail1);
    append_optional_field(&text, event.detail2);
    text += "\r\n";
    return append_in_one_write(event.path, text) ? 1 : 0;
}

int log_event_short(const char* path, const char* address, const char* event, int flag)
{
    return log_event(LogEvent{path, flag, or_dash(address), or_dash(event), nullptr, nullptr});
}

int log_event_detail(const char* path, const char* address, const char* event, const char* detail, int flag)
{
    return log_event(LogEvent{path, flag, or_dash(address), or_dash(event), or_dash(detail), nullptr});
}
