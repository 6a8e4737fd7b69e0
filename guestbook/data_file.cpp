#include "guestbook/data_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "guestbook/book_settings.h"
#include "guestbook/page_frame.h"
#include "toolkit/config.h"
#include "toolkit/date_time.h"
#include "toolkit/text.h"

namespace brindle {

namespace {

constexpr char kWelcomeName[] = "Brindle author";
constexpr char kWelcomeAddress[] = "127.0.0.1";

// A replaced file is noticed and relocked; a path that keeps being replaced
// faster than that is given up on.
constexpr int kLockAttempts = 100;

template <std::size_t N>
void copy_field(char (&field)[N], const char* value)
{
    if (value != nullptr) {
        std::memcpy(field, value, strnlen(value, N));
    }
}

template <std::size_t N, std::size_t M>
void terminate_field(char (&destination)[M], const char (&field)[N])
{
    static_assert(M == N + 1);
    copy_bounded(destination, field, static_cast<int>(strnlen(field, N)));
}

bool write_all(int descriptor, const void* data, std::size_t length, off_t offset)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = pwrite(descriptor, bytes, length, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// Reads up to one record; the rest of the buffer stays zero. False on a
// read error.
bool read_slot(int descriptor, int n, GuestbookRecord* record)
{
    std::memset(record, 0, sizeof(*record));
    char* bytes = reinterpret_cast<char*>(record);
    std::size_t done = 0;
    const off_t offset = static_cast<off_t>(n - 1) * kRecordSize;
    while (done < sizeof(*record)) {
        const ssize_t got = pread(descriptor, bytes + done, sizeof(*record) - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool is_same_file(int descriptor, const char* path)
{
    struct stat opened {};
    struct stat current {};
    return fstat(descriptor, &opened) == 0 && stat(path, &current) == 0 && opened.st_dev == current.st_dev &&
           opened.st_ino == current.st_ino;
}

std::string directory_part(const char* path)
{
    const std::string text = path;
    const std::size_t separator = text.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : text.substr(0, separator + 1);
}

std::string compaction_error(const char* format, const char* path)
{
    char message[kPathCapacity * 2 + 128];
    std::snprintf(message, sizeof(message), format, escaped(path).c_str());
    return message;
}

// Copies the kept records of the first count slots to the temporary file.
// Returns the number kept, -1 with *error set on failure.
int copy_kept_records(int source, int target, int count, const char* data_file, std::string* error)
{
    int kept = 0;
    GuestbookRecord record;
    for (int i = 1; i <= count; ++i) {
        if (!read_slot(source, i, &record)) {
            char message[kPathCapacity * 2 + 128];
            std::snprintf(message, sizeof(message), "Error: Failed to locate record %i in data file %s", i,
                          escaped(data_file).c_str());
            *error = message;
            return -1;
        }
        if (record.date[0] == '\0') {
            continue;
        }
        if (!write_all(target, &record, sizeof(record), static_cast<off_t>(kept) * kRecordSize)) {
            *error = compaction_error("Compress Error: Couldn't write temp file %s<p>The data file is unchanged",
                                      data_file);
            return -1;
        }
        ++kept;
    }
    return kept;
}

// Replaces the old backup by a hard link to the data file, then renames the
// temporary file over the data file.
std::string replace_data_file(const char* data_file, const std::string& temp_path)
{
    const std::string backup = backup_file_path(data_file);
    if ((unlink(backup.c_str()) != 0 && errno != ENOENT) || link(data_file, backup.c_str()) != 0) {
        return compaction_error("Compress Error: Couldn't make backup file %s<p>The data file is unchanged",
                                backup.c_str());
    }
    if (rename(temp_path.c_str(), data_file) != 0) {
        return compaction_error("Compress Error: Couldn't replace data file %s<p>The data file is unchanged",
                                data_file);
    }
    return std::string();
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

int lock_data_file(const char* path, bool create)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int descriptor = open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (descriptor < 0) {
            return -1;
        }
        int locked = -1;
        do {
            locked = flock(descriptor, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0 && is_same_file(descriptor, path)) {
            return descriptor;
        }
        close(descriptor);
        if (locked != 0) {
            return -1;
        }
    }
    return -1;
}

void unlock_data_file(int descriptor)
{
    if (descriptor >= 0) {
        flock(descriptor, LOCK_UN);
        close(descriptor);
    }
}

int append_record(const char* data_file, const GuestbookRecord& record, const char* ini_path, const char* book)
{
    const int descriptor = lock_data_file(data_file, true);
    if (descriptor < 0) {
        return -1;
    }
    int count = -1;
    struct stat status {};
    if (fstat(descriptor, &status) == 0) {
        const int old_count = status.st_size == 0 ? 0 : read_record_count(ini_path, book);
        if (write_all(descriptor, &record, sizeof(record), status.st_size) &&
            config_set_int(ini_path, book, "RecordCount", old_count + 1)) {
            count = old_count + 1;
        } else {
            static_cast<void>(ftruncate(descriptor, status.st_size));
        }
    }
    unlock_data_file(descriptor);
    return count;
}

bool write_welcome_record(const char* data_file, const char* ini_path, const char* book, int* record_count)
{
    const std::string message = std::string("Welcome to Brindle. I hope you find this guestbook useful\n") +
                                "Please see the documentation and info at " + kWebsiteUrl;
    const GuestbookRecord record = make_record(now_epoch(), kWelcomeAddress, kWelcomeName, "", message.c_str());
    const int count = append_record(data_file, record, ini_path, book);
    if (count < 0) {
        return false;
    }
    *record_count = count;
    return true;
}

void blank_record(const char* data_file, int n, int record_count)
{
    char message[kPathCapacity * 2 + 128];
    const std::string path = escaped(data_file);
    if (access(data_file, F_OK) != 0) {
        std::snprintf(message, sizeof(message), "Can't find database %s<br>\n\n", path.c_str());
        fail_request(message, 0);
    }
    if (record_count < n) {
        std::snprintf(message, sizeof(message), "Can't delete record %i of %i<br>\n", n, record_count);
        fail_request(message, 1);
    }
    const int descriptor = open(data_file, O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        std::snprintf(message, sizeof(message), "Error: Couldn't open data file %s", path.c_str());
        fail_request(message, 1);
    }
    const GuestbookRecord zero{};
    const bool written = n >= 1 && write_all(descriptor, &zero, sizeof(zero), static_cast<off_t>(n - 1) * kRecordSize);
    close(descriptor);
    if (!written) {
        std::snprintf(message, sizeof(message), "Error: Failed to locate record %i in data file %s", n, path.c_str());
        fail_request(message, 1);
    }
}

std::string compact_data_file(const char* data_file, int* record_count, int* lock_descriptor)
{
    const int source = open(data_file, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return compaction_error("Compress Error: Couldn't open data file %s", data_file);
    }
    const std::string temp_path = std::string(data_file) + ".$$$";
    const int target = open(temp_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        close(source);
        return compaction_error("Compress Error: Couldn't open temp file %s", temp_path.c_str());
    }
    // Nobody else can hold the new file yet; locking it before the rename
    // leaves no moment in which another request could get in.
    if (lock_descriptor != nullptr) {
        flock(target, LOCK_EX);
    }
    std::string error;
    const int kept = copy_kept_records(source, target, *record_count, data_file, &error);
    close(source);
    if (fsync(target) != 0 && error.empty()) {
        error = compaction_error("Compress Error: Couldn't write temp file %s<p>The data file is unchanged",
                                 temp_path.c_str());
    }
    if (error.empty()) {
        error = replace_data_file(data_file, temp_path);
    }
    if (!error.empty()) {
        close(target);
        unlink(temp_path.c_str());
        return error;
    }
    if (lock_descriptor != nullptr) {
        unlock_data_file(*lock_descriptor);
        *lock_descriptor = target;
    } else {
        close(target);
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
