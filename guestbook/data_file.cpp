#include "guestbook/data_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guestbook/book_settings.h"
#include "guestbook/page_frame.h"
#include "toolkit/config.h"
#include "toolkit/date_time.h"
#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/key_file.h"
#include "toolkit/text.h"
#include "toolkit/utf8_text.h"

namespace brindle {

namespace {

constexpr char kWelcomeName[] = "Brindle author";
constexpr char kWelcomeAddress[] = "127.0.0.1";

// A replaced file is noticed and relocked; a path that keeps being replaced
// faster than that is given up on.
constexpr int kLockAttempts = 100;

// A value cut to its field keeps whole characters.
template <std::size_t N>
void copy_field(char (&field)[N], const char* value)
{
    if (value != nullptr) {
        std::memcpy(field, value, utf8_cut_length(value, N));
    }
}

template <std::size_t N, std::size_t M>
void terminate_field(char (&destination)[M], const char (&field)[N])
{
    static_assert(M == N + 1);
    copy_bounded(destination, field, static_cast<int>(strnlen(field, N)));
}

long long slot_offset(int n) { return static_cast<long long>(n - 1) * kRecordSize; }

// Reads up to one record; the rest of the buffer stays zero. False on a
// read error.
bool read_slot(const SharedFile& file, int n, GuestbookRecord* record)
{
    std::memset(record, 0, sizeof(*record));
    return read_shared_file(file, record, sizeof(*record), slot_offset(n));
}

std::string directory_part(const char* path)
{
    const std::string text = path;
    const std::size_t separator = text.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : text.substr(0, separator + 1);
}

// Copies the kept records of the first count slots to the temporary file,
// noting each slot's new number in renumbered (0 for a removed one).
// Returns the number kept, -1 with *error set on failure.
int copy_kept_records(const SharedFile& source, const SharedFile& target, int count, const char* data_file,
                      std::vector<int>* renumbered, std::string* error)
{
    renumbered->assign(static_cast<std::size_t>(count) + 1, 0);
    int kept = 0;
    GuestbookRecord record;
    for (int i = 1; i <= count; ++i) {
        if (!read_slot(source, i, &record)) {
            *error = format_text("Error: Failed to locate record %i in data file %s",
                                 i, html_escaped(data_file).c_str());
            return -1;
        }
        if (record.date[0] == '\0') {
            continue;
        }
        if (!write_shared_file(target, &record, sizeof(record), slot_offset(kept + 1))) {
            *error = format_text("Compress Error: Couldn't write temp file %s<p>The data file is unchanged",
                                 html_escaped(data_file).c_str());
            return -1;
        }
        ++kept;
        (*renumbered)[static_cast<std::size_t>(i)] = kept;
    }
    return kept;
}

// Moves each held mark with its record; marks of removed records go.
void renumber_held_positions(const char* data_file, const std::vector<int>& renumbered)
{
    std::vector<int> held;
    for (const int n : read_held_positions(data_file)) {
        if (n > 0 && static_cast<std::size_t>(n) < renumbered.size() && renumbered[static_cast<std::size_t>(n)] > 0) {
            held.push_back(renumbered[static_cast<std::size_t>(n)]);
        }
    }
    static_cast<void>(write_held_positions(data_file, held));
}

// Replaces the old backup by a hard link to the data file, then renames the
// temporary file over the data file.
std::string replace_data_file(const char* data_file, const std::string& temp_path)
{
    const std::string backup = backup_file_path(data_file);
    const bool old_backup_gone = delete_file(backup.c_str()) || !file_exists(backup.c_str());
    if (!old_backup_gone || !link_file(data_file, backup.c_str())) {
        return format_text("Compress Error: Couldn't make backup file %s<p>The data file is unchanged",
                           html_escaped(backup.c_str()).c_str());
    }
    if (!rename_file(temp_path.c_str(), data_file)) {
        return format_text("Compress Error: Couldn't replace data file %s<p>The data file is unchanged",
                           html_escaped(data_file).c_str());
    }
    if (!sync_directory_of(data_file)) {
        return format_text("Compress Error: Couldn't flush the directory of data file %s",
                           html_escaped(data_file).c_str());
    }
    return std::string();
}

// Cuts a record that a request killed in mid-write left half-written at the
// end of the file and returns the number of whole records; -1 when the file
// cannot be examined or cut.
int whole_records(const SharedFile& lock)
{
    const long long size = shared_file_size(lock);
    if (size < 0) {
        return -1;
    }
    const long long whole = size / kRecordSize;
    if (whole * kRecordSize != size && !cut_shared_file(lock, whole * kRecordSize)) {
        return -1;
    }
    return static_cast<int>(whole);
}

// RecordCount as the data file's whole records when the INI is written, so
// that of posts that stored their records together the last to write leaves
// the count of them all and the others find it written already; a
// compaction writes its own count after its rename, under the same INI lock.
bool write_record_count_of_file(const char* data_file, const char* ini_path, const char* book)
{
    return config_set_int_when_written(ini_path, book, "RecordCount", [data_file](int* count) {
               SharedFile file = open_shared_file_for_reading(data_file);
               const long long size = is_open(file) ? shared_file_size(file) : -1;
               close_shared_file(&file);
               *count = static_cast<int>(size / kRecordSize);
               return size >= 0;
           }) == 1;
}

// Appends the record under the lock; with only_into_empty a book that holds
// records by then is left as it is and their count returned. RecordCount is
// written and the record flushed to disk after the lock is let go, so that
// posts arriving together share their INI writes and flushes instead of
// queueing behind each one; both are done before the count is returned (and
// a page says the entry is stored). A count that a crash or a failed write
// left behind is mended from the data file by the next request. -1 when the
// file cannot be opened, written or flushed.
int append_under_lock(const char* data_file, const GuestbookRecord& record, const char* ini_path, const char* book,
                      bool only_into_empty, const AppendHooks& hooks)
{
    SharedFile lock = lock_data_file(data_file, true);
    if (!is_open(lock)) {
        return -1;
    }
    int count = -1;
    bool appended = false;
    const int old_count = whole_records(lock);
    const long long size = static_cast<long long>(old_count) * kRecordSize;
    if (old_count >= 0) {
        if (only_into_empty && old_count > 0) {
            count = old_count;
        } else if (hooks.admit && !hooks.admit()) {
            count = 0;
        } else if (write_shared_file(lock, &record, sizeof(record), size)) {
            count = old_count + 1;
            appended = true;
            if (hooks.stored) {
                hooks.stored(count);
            }
        } else {
            static_cast<void>(cut_shared_file(lock, size));
        }
    }
    unlock_shared_file(&lock);
    if (appended) {
        static_cast<void>(write_record_count_of_file(data_file, ini_path, book));
        if (!sync_shared_file(lock)) {
            count = -1;
        }
    }
    close_shared_file(&lock);
    return count;
}

}  // namespace

GuestbookRecord make_record(std::time_t moment, const char* ip, const char* name, const char* email,
                            const char* message)
{
    GuestbookRecord record;
    std::memset(&record, 0, sizeof(record));
    copy_field(record.date, format_time("d/m/Y", moment));
    copy_field(record.time, format_time("H:i:s", moment));
    copy_field(record.ip, ip);
    copy_field(record.name, name);
    copy_field(record.email, email);
    copy_field(record.message, message);
    return record;
}

void read_record_text(const GuestbookRecord& record, RecordText* text)
{
    terminate_field(text->date, record.date);
    terminate_field(text->time, record.time);
    terminate_field(text->ip, record.ip);
    terminate_field(text->name, record.name);
    terminate_field(text->email, record.email);
    terminate_field(text->message, record.message);
}

bool read_record(std::FILE* file, int n, GuestbookRecord* record)
{
    std::memset(record, 0, sizeof(*record));
    const long offset = n < 1 ? 0L : static_cast<long>(n - 1) * kRecordSize;
    if (std::fseek(file, offset, SEEK_SET) != 0) {
        return false;
    }
    static_cast<void>(std::fread(record, 1, sizeof(*record), file));
    return true;
}

SharedFile lock_data_file(const char* path, bool create) { return lock_file_at(path, create, kLockAttempts); }

SharedFile try_lock_data_file(const char* path) { return try_lock_file_at(path); }

int mend_record_count(const SharedFile& lock, const char* ini_path, const char* book)
{
    const int count = whole_records(lock);
    // RecordCount as the file holds it now, under the lock.
    config_refresh(ini_path);
    if (count < 0 || count == read_record_count(ini_path, book)) {
        return count;
    }
    return config_set_int(ini_path, book, "RecordCount", count) ? count : -1;
}

bool has_empty_record(const SharedFile& file, int record_count)
{
    for (int n = 1; n <= record_count; ++n) {
        char first = '\0';
        if (!read_shared_file(file, &first, 1, slot_offset(n)) || first == '\0') {
            return true;
        }
    }
    return false;
}

int append_record(const char* data_file, const GuestbookRecord& record, const char* ini_path, const char* book,
                  const AppendHooks& hooks)
{
    return append_under_lock(data_file, record, ini_path, book, false, hooks);
}

std::string held_file_path(const char* data_file) { return std::string(data_file) + ".held"; }

std::vector<int> read_held_positions(const char* data_file)
{
    std::string text;
    std::vector<int> held;
    if (!read_file_text(held_file_path(data_file).c_str(), &text)) {
        return held;
    }
    const char* cursor = text.c_str();
    while (*cursor != '\0') {
        char* end = nullptr;
        const long n = std::strtol(cursor, &end, 10);
        if (end == cursor) {
            ++cursor;
            continue;
        }
        if (n > 0 && n <= INT_MAX) {
            held.push_back(static_cast<int>(n));
        }
        cursor = end;
    }
    return held;
}

bool write_held_positions(const char* data_file, std::vector<int> positions)
{
    const std::string path = held_file_path(data_file);
    if (positions.empty()) {
        return delete_file(path.c_str()) || !file_exists(path.c_str());
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::string text;
    for (const int n : positions) {
        text += std::to_string(n) + "\n";
    }
    return write_file(path.c_str(), text.data(), static_cast<long>(text.size()), true) == 1;
}

bool is_held(const std::vector<int>& held, int n) { return std::find(held.begin(), held.end(), n) != held.end(); }

GuestbookRecord make_welcome_record(std::time_t moment)
{
    const std::string message = std::string("Welcome to Brindle. I hope you find this guestbook useful\n") +
                                "Please see the documentation and info at " + kWebsiteUrl;
    return make_record(moment, kWelcomeAddress, kWelcomeName, "", message.c_str());
}

bool write_welcome_record(const char* data_file, const char* ini_path, const char* book, int* record_count)
{
    const int count = append_under_lock(data_file, make_welcome_record(now_epoch()), ini_path, book, true, {});
    if (count < 0) {
        return false;
    }
    *record_count = count;
    return true;
}

SharedFile create_book_file(const char* data_file, const GuestbookRecord& first, bool* created)
{
    *created = false;
    const std::string suffix = random_name_suffix();
    const std::string temp = std::string(data_file) + "." + suffix + ".new";
    SharedFile file = suffix.empty() ? SharedFile{} : open_emptied_file(temp.c_str());
    if (is_open(file)) {
        *created = lock_shared_file(&file) && write_shared_file(file, &first, sizeof(first), 0) &&
                   link_file(temp.c_str(), data_file);
        delete_file(temp.c_str());
    }
    if (*created) {
        return file;
    }
    close_shared_file(&file);
    return lock_data_file(data_file, false);
}

void blank_record(const char* data_file, int n, int record_count)
{
    const std::string path = html_escaped(data_file);
    if (!file_exists(data_file)) {
        fail_request(format_text("Can't find database %s<br>\n\n", path.c_str()).c_str(), 0);
    }
    if (record_count < n) {
        fail_request(format_text("Can't delete record %i of %i<br>\n", n, record_count).c_str(), 1);
    }
    SharedFile file = open_shared_file(data_file, false);
    if (!is_open(file)) {
        fail_request(format_text("Error: Couldn't open data file %s", path.c_str()).c_str(), 1);
    }
    const GuestbookRecord zero{};
    const bool written = n >= 1 && write_shared_file(file, &zero, sizeof(zero), slot_offset(n));
    close_shared_file(&file);
    if (!written) {
        fail_request(format_text("Error: Failed to locate record %i in data file %s", n, path.c_str()).c_str(), 1);
    }
}

std::string compact_data_file(const char* data_file, int* record_count, SharedFile* lock)
{
    SharedFile source = open_shared_file_for_reading(data_file);
    if (!is_open(source)) {
        return format_text("Compress Error: Couldn't open data file %s", html_escaped(data_file).c_str());
    }
    const std::string temp_path = std::string(data_file) + ".$$$";
    SharedFile target = open_emptied_file(temp_path.c_str());
    if (!is_open(target)) {
        close_shared_file(&source);
        return format_text("Compress Error: Couldn't open temp file %s", html_escaped(temp_path.c_str()).c_str());
    }
    // Nobody else can hold the new file yet; locking it before the rename
    // leaves no moment in which another request could get in.
    if (lock != nullptr) {
        lock_shared_file(&target);
    }
    std::string error;
    std::vector<int> renumbered;
    const int kept = copy_kept_records(source, target, *record_count, data_file, &renumbered, &error);
    close_shared_file(&source);
    if (!sync_shared_file(target) && error.empty()) {
        error = format_text("Compress Error: Couldn't write temp file %s<p>The data file is unchanged",
                            html_escaped(temp_path.c_str()).c_str());
    }
    if (error.empty()) {
        error = replace_data_file(data_file, temp_path);
    }
    if (!error.empty()) {
        close_shared_file(&target);
        delete_file(temp_path.c_str());
        return error;
    }
    renumber_held_positions(data_file, renumbered);
    if (lock != nullptr) {
        close_shared_file(lock);
        *lock = target;
    } else {
        close_shared_file(&target);
    }
    *record_count = kept;
    return std::string();
}

std::string file_base_name(const char* path)
{
    const std::string text = path ? path : "";
    const std::size_t dot = text.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        return std::string();
    }
    const std::size_t before = text.find_last_of(".:/\\", dot - 1);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    return text.substr(start, dot - start);
}

std::string backup_file_path(const char* data_file)
{
    return directory_part(data_file) + file_base_name(data_file) + ".bak";
}

}  // namespace brindle
