#pragma once
// What ties a confirmed deletion or an approval to one entry: the record's
// date and time and a hash of its bytes, carried in the link as "entry". A
// deletion renumbers the later records, so a number alone would let the
// same confirmation address delete the next entry on each reload.

#include <string>

namespace brindle {

// "<date digits><time digits>.<16 hexadecimal digits>": the digits of the
// record's date (d/m/Y) and time, then the start of a BLAKE2b hash of its
// bytes. Empty when record n
// of the data file cannot be read.
std::string entry_stamp(const char* data_file, int n);

// "&entry=" and entry_stamp, for a link's query (before its "ft" item).
std::string entry_query_item(const char* data_file, int n);

// True when the request's "entry" value is entry_stamp of record n (which
// must exist).
bool is_same_entry(const char* data_file, int n);

}  // namespace brindle
