#pragma once
// Books that a killed request left behind. A deletion locks its book
// (Locked) while it compacts the data file; first it writes the marker
// "<data file>.compacting" beside the data file, holding the Locked value
// it found ("True" or "False"), and it removes the marker once the book is
// open again, all under the data file's lock. A marker whose lock is free
// therefore belongs to a deletion that died: the next request finishes its
// compaction and puts Locked back as the deletion found it, so a book that
// an administrator had locked stays locked and no other stays offline.

#include <string>

#include "guestbook/book_settings.h"
#include "toolkit/files.h"

namespace brindle {

std::string compaction_marker_path(const char* data_file);

// Under the data file's lock: writes the marker (replaced in one step);
// false when it cannot be written.
bool mark_compaction(const char* data_file, bool was_locked);
// Under the data file's lock: removes the marker.
void unmark_compaction(const char* data_file);

// Under the data file's lock (*lock, which takes the new file when the
// compaction is finished here): when the marker is there, drops the empty
// records, writes RecordCount, sets Locked to the value the marker holds
// (left as it is when the marker holds neither), removes the marker and logs
// "Compaction-Recovered" with that value. False when there was no marker or
// the compaction failed (the marker then stays for a later request).
bool finish_dead_compaction(const BookRequest& request, SharedFile* lock);

// Runs before the offline page: when the book's data file exists and its
// marker is there or RecordCount does not match the file, and nobody holds
// the data file's lock (a deletion still compacting keeps its book offline;
// a post still appending mends the count itself), finishes a dead
// deletion's compaction and mends RecordCount; the request's Locked and
// RecordCount then follow. Costs an open, an fstat and a stat when nothing
// is wrong.
void repair_book(BookRequest* request);

}  // namespace brindle
