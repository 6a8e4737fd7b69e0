/*
 * Finishes a deletion that died halfway and brings RecordCount back in line with the data file.
 * repair_book looks for a marker or a size mismatch first and tries for the lock only when it
 * finds one. It passes the lock to finish_dead_compaction, then takes the count and the Locked
 * value into the request.
 */
#include "guestbook/book_repair.h"

#include <cstring>
#include <string>

#include "guestbook/data_file.h"
#include "toolkit/config.h"
#include "toolkit/event_log.h"

namespace brindle {

namespace {

constexpr char kMarkerSuffix[] = ".compacting";
constexpr char kLockedText[] = "True";
constexpr char kUnlockedText[] = "False";

// The Locked value a marker holds: 1, 0, or -1 for neither.
int marked_lock_state(const std::string& text)
{
    if (text == kLockedText) {
        return 1;
    }
    return text == kUnlockedText ? 0 : -1;
}

// A file that cannot be opened counts as matching, so a missing book is not treated as damaged.
// The cast comes before the multiplication, which could overflow an int.
bool matches_record_count(const char* data_file, int record_count)
{
    SharedFile file = open_shared_file_for_reading(data_file);
    const long long size = is_open(file) ? shared_file_size(file) : -1;
    close_shared_file(&file);
    return size < 0 || size == static_cast<long long>(record_count) * kRecordSize;
}

}  // namespace

std::string compaction_marker_path(const char* data_file) { return std::string(data_file) + kMarkerSuffix; }

bool mark_compaction(const char* data_file, bool was_locked)
{
    const char* text = was_locked ? kLockedText : kUnlockedText;
    return write_file(compaction_marker_path(data_file).c_str(), text, static_cast<long>(std::strlen(text)), true) ==
           1;
}

void unmark_compaction(const char* data_file) { delete_file(compaction_marker_path(data_file).c_str()); }

bool finish_dead_compaction(const BookRequest& request, SharedFile* lock)
{
    const BookSettings& s = request.settings;
    std::string text;
    if (!read_file_text(compaction_marker_path(s.data_file).c_str(), &text)) {
        return false;
    }
    // The count is mended first because the search for empty records and the compaction both work
    // from it.
    int count = mend_record_count(*lock, request.ini_path, request.book);
    if (count < 0) {
        return false;
    }
    // Without empty records the compaction itself is already done, and only Locked and the marker
    // remain to be settled.
    if (has_empty_record(*lock, count)) {
        if (!compact_data_file(s.data_file, &count, lock).empty() ||
            !config_set_int(request.ini_path, request.book, "RecordCount", count)) {
            return false;
        }
    }
    // Locked is restored before the marker goes. A request killed between the two leaves the
    // marker, and the next one repeats the step.
    const int state = marked_lock_state(text);
    if (state >= 0) {
        config_set_bool(request.ini_path, request.book, "Locked", state);
    }
    unmark_compaction(s.data_file);
    log_event_detail(s.log_file, request.remote_address, "Compaction-Recovered", text.c_str(), 1);
    return true;
}

void repair_book(BookRequest* request)
{
    BookSettings& s = request->settings;
    const bool marked = file_exists(compaction_marker_path(s.data_file).c_str());
    if (!marked && matches_record_count(s.data_file, s.record_count)) {
        return;
    }
    SharedFile lock = try_lock_data_file(s.data_file);
    if (!is_open(lock)) {
        return;
    }
    if (marked) {
        finish_dead_compaction(*request, &lock);
    }
    // Needed also without a marker or after a failed recovery. It uses the lock as
    // finish_dead_compaction left it.
    const int count = mend_record_count(lock, request->ini_path, request->book);
    close_shared_file(&lock);
    if (count >= 0) {
        s.record_count = count;
    }
    int locked = 0;
    config_get_bool(request->ini_path, request->book, "Locked", &locked);
    s.locked = locked != 0;
}

}  // namespace brindle
