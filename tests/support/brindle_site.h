#pragma once
// A Brindle installation for CGI-level tests: a copy of the program in a
// fresh directory, its INI file beside it, and requests run as a web server
// runs them (one process per request).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_copy.h"

// A multipart/form-data body with the given fields, in order, and its
// boundary.
struct MultipartForm {
    std::string boundary = "----BrindleTestBoundary7MA4YWxk";
    std::string body;
};
MultipartForm make_multipart_form(const std::vector<std::pair<std::string, std::string>>& fields);

struct BrindleSite {
    std::string dir;      // the program's directory
    std::string program;  // its path
    std::string ini;      // dir/Brindle.ini

    // A GET from 127.0.0.1 to localhost; changes replace entries of the
    // environment, kUnsetVariable removes one.
    ChildResult get(const std::string& query, const std::map<std::string, std::string>& changes = {}) const;
    // A multipart POST of the fields with the same environment; a stamp of
    // the entry form made 30 seconds ago is added unless a "stamp" field is
    // among them.
    ChildResult post(const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields,
                     const std::map<std::string, std::string>& changes = {}) const;

    // The same requests, started without waiting (finish_program waits).
    RunningProgram start_get(const std::string& query) const;
    RunningProgram start_post(const std::string& query,
                              const std::vector<std::pair<std::string, std::string>>& fields) const;

    void set(const char* section, const char* key, const char* value) const;
    // The value, or "(absent)".
    std::string value(const char* section, const char* key) const;
    std::string file(const std::string& name) const;
};

// Makes the directory (in parent) and copies build/bin/brindle into it;
// program is empty when that fails.
BrindleSite make_brindle_site(const std::string& parent = "/tmp");
void remove_brindle_site(const BrindleSite& site);

// A book "Brindle"-style data file with the given entry names (records
// 1..n, message "m<i>") and RecordCount n, IPFilter 127.0.0.1 in Config.
void add_brindle_entries(const BrindleSite& site, const char* book, const std::vector<std::string>& names);

// The names stored in the book's data file, record by record.
std::vector<std::string> brindle_entry_names(const BrindleSite& site, const char* book);

// The anti-forgery token ("ft") of book and action for the local day
// days_ago days before today, made here with libsodium's crypto_auth over
// "<book>\n<action>\n<Ymd>" under the key in program_dir/Brindle.key. When
// there is no key yet, one of 32 random bytes is written (mode 0600), which
// the program then reads.
std::string brindle_forgery_token(const std::string& program_dir, const std::string& book, const std::string& action,
                                  int days_ago = 0);
// The entry form's stamp of book for address made seconds_ago seconds ago:
// "<seconds>." and the MAC over "stamp:<book>\n<address>\n<seconds>" under the
// same key.
std::string brindle_form_stamp(const std::string& program_dir, const std::string& book, long long seconds_ago,
                               const std::string& address = "127.0.0.1");
// "&ft=" and the token of today, for a query.
std::string brindle_ft(const BrindleSite& site, const std::string& book, const std::string& action);
// "&entry=" and the stamp that binds a deletion or approval to record n of
// the book's data file (<book>.dat) as it is now: the digits of its date
// and time, ".", and the first 8 bytes of its BLAKE2b hash (libsodium
// crypto_generichash over the 4189 record bytes) in lowercase hexadecimal.
std::string brindle_entry(const BrindleSite& site, const std::string& book, int n);
