#pragma once
// A book's data file: fixed 4189-byte records, oldest first, no header. The
// number of records counted as present is the book's RecordCount key, not the
// file size. Appends and blank-and-compact run under an exclusive flock on
// the data file; inside the lock RecordCount is mended to the whole records
// in the file, so a request killed in mid-write leaves no wrong count.

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/files.h"

namespace brindle {

inline constexpr int kRecordSize = 4189;

// Text as received: UTF-8, or windows-1252 in records written before the
// pages declared UTF-8. A value shorter than its field is followed
// by zero bytes; one that fills it has no terminator. A record whose first
// byte is zero is empty (deleted or never written).
struct GuestbookRecord {
    char date[10];      // "d/m/Y", e.g. 21/12/2026
    char time[8];       // "H:i:s"
    char ip[15];
    char name[30];
    char email[30];
    char message[4096];
};
static_assert(sizeof(GuestbookRecord) == kRecordSize);
static_assert(offsetof(GuestbookRecord, time) == 10 && offsetof(GuestbookRecord, ip) == 18 &&
              offsetof(GuestbookRecord, name) == 33 && offsetof(GuestbookRecord, email) == 63 &&
              offsetof(GuestbookRecord, message) == 93);

// The fields of a record, each terminated.
struct RecordText {
    char date[sizeof(GuestbookRecord::date) + 1];
    char time[sizeof(GuestbookRecord::time) + 1];
    char ip[sizeof(GuestbookRecord::ip) + 1];
    char name[sizeof(GuestbookRecord::name) + 1];
    char email[sizeof(GuestbookRecord::email) + 1];
    char message[sizeof(GuestbookRecord::message) + 1];
};

// A zeroed record with date and time of moment (local time) and the values
// cut to their fields, never inside a UTF-8 character; null values count as
// empty.
GuestbookRecord make_record(std::time_t moment, const char* ip, const char* name, const char* email,
                            const char* message);

void read_record_text(const GuestbookRecord& record, RecordText* text);

// Reads record n (from 1; below 1 reads the first) into *record, zeroed
// first, so a short read leaves the rest zero. False when the seek fails.
bool read_record(std::FILE* file, int n, GuestbookRecord* record);

// Opens the data file for reading and writing (created with mode 0600 when
// create is set) and takes an exclusive flock on it, waiting as long as
// another request holds it. The lock is always on the file now at path: a
// compaction that replaced the file meanwhile is noticed and the new file
// locked. Not open when the file cannot be opened or locked; release it with
// close_shared_file.
SharedFile lock_data_file(const char* path, bool create);
// As lock_data_file, but only when nobody holds the lock now; not open
// otherwise.
SharedFile try_lock_data_file(const char* path);

// Under the lock: cuts a half-written record from the end of the file and
// writes RecordCount as the number of whole records when it differs (a
// request killed between its write of the file and of RecordCount leaves
// them apart). Returns that number; -1 when the file cannot be examined or
// cut or RecordCount cannot be written.
int mend_record_count(const SharedFile& lock, const char* ini_path, const char* book);

// True when one of the first record_count records of the file is empty (or
// cannot be read).
bool has_empty_record(const SharedFile& file, int record_count);

// Work that must run inside an append's lock: admit, when set, decides
// whether the record is written at all; stored, when set, is told the new
// record's number once it is written.
struct AppendHooks {
    std::function<bool()> admit;
    std::function<void(int number)> stored;
};

// Appends the record under the lock, flushes the file to disk, and writes
// RecordCount, the number of whole records the file held, plus one to the
// book's section. Returns the new RecordCount, which is the new record's
// number; 0 when the admit hook refused (nothing written); -1 when the file
// cannot be opened, written or flushed or RecordCount cannot be written (the
// file is then cut back to its old size, so nothing half-done stays).
int append_record(const char* data_file, const GuestbookRecord& record, const char* ini_path, const char* book,
                  const AppendHooks& hooks = {});

// The side file of held record numbers (moderation): "<data file>.held",
// one number a line, ascending. The data file's lock covers it.
std::string held_file_path(const char* data_file);

// The held numbers; empty when there is no side file.
std::vector<int> read_held_positions(const char* data_file);

// Replaces the side file with the numbers (sorted, without repeats); an
// empty list removes it. False when it cannot be written.
bool write_held_positions(const char* data_file, std::vector<int> positions);

bool is_held(const std::vector<int>& held, int n);

// The welcome record of a new book: "Brindle author" at 127.0.0.1, dated
// moment, with the product's greeting.
GuestbookRecord make_welcome_record(std::time_t moment);

// Appends the welcome record (dated now) as append_record does, but only
// into a book that holds no record by the time the lock is taken; otherwise
// nothing is written. Stores the RecordCount then in force in
// *record_count. A request that read RecordCount 0 while another one was
// making the book therefore adds no second welcome. False, with nothing
// changed, when it cannot be written.
bool write_welcome_record(const char* data_file, const char* ini_path, const char* book, int* record_count);

// Creates the data file of a new book exclusively, already holding first
// (it is written to a private temporary file that is linked into place, so
// the file never appears empty), and returns it locked with *created set.
// When a file is at the path already, it is locked instead (waiting for the
// request that created it) with *created false. Not open when the file can
// neither be created nor opened; release it with close_shared_file.
SharedFile create_book_file(const char* data_file, const GuestbookRecord& first, bool* created);

// Overwrites record n with zero bytes; the caller holds the lock. Ends the
// process with an error page: "Can't find database" (exit 0) when the file
// is missing, "Can't delete record n of count" (exit 1) when n is above
// record_count, the open and seek errors (exit 1).
void blank_record(const char* data_file, int n, int record_count);

// Rewrites the data file without its empty records (the first record_count
// slots; slots beyond the end of the file read as empty) and sets
// *record_count to the number kept; the caller holds the lock. The records
// go to "<data file>.$$$", the old file is kept as the backup
// (backup_file_path) and the new one, flushed to disk, is renamed over it in
// one step; the directory is flushed after the rename. Returns
// an empty text on success; otherwise the error message (outside values
// escaped), with the data file and *record_count unchanged.
// The held numbers are renumbered with the records they mark (marks of
// removed records go).
// With lock (the caller's lock on the old file), the new file is locked
// before it is renamed into place and takes its place in *lock (the old one
// is closed), so the caller still holds the book when it writes RecordCount.
std::string compact_data_file(const char* data_file, int* record_count, SharedFile* lock = nullptr);

// The characters between the last '.' of the path and the '.', ':', '/' or
// '\' before it; empty when the path has no '.' after its first character.
std::string file_base_name(const char* path);

// The data file's directory, file_base_name and ".bak".
std::string backup_file_path(const char* data_file);

}  // namespace brindle
