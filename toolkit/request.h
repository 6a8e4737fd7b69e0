#pragma once
// CGI request decoding: the query string, field arrays, percent-decoding,
// POST bodies, multipart fields and the line reader.
//
// Field keys match by prefix: an entry answers a lookup of a name when its
// key, compared case-insensitively over the key's own length, equals the
// start of the name ("start" answers "startpos"; "actions" never answers
// "action"). Values are stored as the server delivered them.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text.h"

inline constexpr int kMaxFields = 255;
inline constexpr int kFieldCapacity = 255;
inline constexpr int kBoundaryCapacity = 256;

// Writes an error page with the message and ends the request.
using ErrorPageWriter = void (*)(const char* message);

// --- Query string (process-wide) ---

// (Re)reads QUERY_STRING (absent counts as empty) into the process's fields.
void load_query_fields();
// True when an entry's key matches the name; an entry without '=' (or
// starting with '=') is compared whole, case-insensitively.
bool query_has_field(const char* name);
// Value of the first matching entry (possibly empty), null for none. Valid
// for the whole request.
const char* query_field_value(const char* name);

// --- Server variables ---

// The environment variable whose name equals name without regard to letter
// case (the first such entry), for servers that pass CGI variables in an
// unusual case; null when there is none or name is null. The text belongs to
// the environment.
const char* server_variable_nocase(const char* name);
// The environment variable's value, "" when it is not set.
const char* environment_text(const char* name);

// --- Field arrays (caller-held, kMaxFields slots) ---

// Splits text at '&' into at most max entries and returns their count; 0 and
// the array untouched for a null or empty text. Pieces followed by '&' are cut
// to 255 characters; the last piece is stored whole when non-empty.
int split_fields(const char* text, HeapString* array, int max);
// Same lookup as query_field_value over the first count entries.
const char* field_value(const char* name, HeapString* array, int count);
void free_fields(HeapString* array, int count);

// --- Percent-decoding ---

// Decodes in place and returns text: '+' to space, %XX to its byte (a value
// below 32 becomes the replacement when replace_controls is set; a missing
// digit counts as 0).
char* url_decode(char* text, bool replace_controls, char replacement);
// The guestbook's form: only percent sequences are decoded, '+' stays.
char* url_decode_keep_plus(char* text, bool replace_controls, char replacement);
// 16 * first + second; a non-hexadecimal character counts as 0.
int hex_pair_value(const char* pair);
// Unvalidated fast form used by the header decoder.
unsigned char hex_pair_to_byte(const char* pair);

// --- Request body ---

// The request body as read from standard input. bytes is a heap block of
// length bytes plus a terminating NUL, owned by the record (free_request_body
// releases it); the body may hold NUL bytes itself, so it ends at length.
// content_type is CONTENT_TYPE (the environment's text), boundary the text
// after its first '=' as get_form_boundary gives it.
struct RequestBody {
    HeapString bytes = nullptr;
    std::size_t length = 0;
    const char* content_type = nullptr;
    char boundary[kBoundaryCapacity + 1] = "";
};

// CONTENT_LENGTH as a decimal number (its leading digits); 0 when it is
// absent or does not start with a number. A negative length stays negative.
long request_content_length();
// Reads the CONTENT_LENGTH bytes of standard input into *body. Failures, in
// this order, go to error_page (which ends the request): no positive length
// "Error: POST contained no CONTENT_LENGTH value"; no CONTENT_TYPE "Error:
// POST contained no CONTENT_TYPE value"; more than limit bytes announced
// "Error: POST of %li bytes is larger than the limit of %li bytes", before
// anything is allocated or read; "Error: Couldn't allocate %li bytes for POST
// buffer"; a short read "Error: Couldn't read %li bytes of CGI input from
// STDIN" (the block freed first).
void read_post_body(RequestBody* body, long limit, ErrorPageWriter error_page);
void free_request_body(RequestBody* body);
// Copies the text after the first '=' of CONTENT_TYPE (at most 256
// characters) into destination (257 bytes); empty when there is none.
char* get_form_boundary(char* destination);
// A file of a multipart form, as the browser sent it.
struct PostedFile {
    std::string name;          // the filename parameter, %22 %0D %0A decoded (HTML's escapes)
    std::string content_type;  // the part's Content-Type value; empty without one
    std::string_view bytes;    // the file's bytes, inside the form's body
};

// A part of a multipart form under one field name: a file when its
// Content-Disposition has a filename parameter, else a plain value (in
// file.bytes).
struct FormPart {
    PostedFile file;
    bool has_file = false;
};

// How a multipart body's delimiters and field names are matched: exactly,
// as browsers send them, or without regard to ASCII letter case.
struct MultipartMatch {
    bool ignore_case = false;
    // The body must open with its first delimiter (no text before it).
    bool opens_with_delimiter = false;
};

// The one reader of multipart/form-data bodies. The parts posted under the
// field name, in body order: each part lies between two delimiter lines
// (CR LF "--" boundary; the first may open the body), its header block
// ends at its empty line, and the name is the name parameter of its
// Content-Disposition field, so a field's name typed inside another
// field's value is never taken for a part. Empty for no name or boundary;
// a part cut short ends the list.
std::vector<FormPart> multipart_form_parts(std::string_view body, std::string_view boundary, const char* name,
                                           MultipartMatch match);
// Frees *value, then stores a new heap copy of the bytes (which may hold
// NULs) of the first part posted under the field name. Returns 1 when found,
// 0 otherwise.
int find_multipart_field(std::string_view body, std::string_view boundary, const char* name, HeapString* value);

// --- Posted forms ---

// A POST body and how to look fields up in it. A multipart body is used as
// sent; a URL-encoded body is split at '&' first and each key and value is
// decoded afterwards, so a posted "+", "%" or "&" arrives intact.
struct PostedForm {
    RequestBody body;
    bool is_multipart = false;
    HeapString fields[kMaxFields] = {};
    int field_count = 0;
};

// Reads (read_post_body, at most limit bytes) and classifies the request
// body. A body that is neither multipart nor URL-encoded fails with "Data
// was POSTed in non-standard format".
void read_posted_form(PostedForm* form, long limit, ErrorPageWriter error_page);
// Frees *value, then stores the named field's decoded value. Returns 1 when
// found, 0 otherwise.
int posted_form_field(const PostedForm* form, const char* name, HeapString* value);
void free_posted_form(PostedForm* form);

// The files posted under the field name, in body order: every part whose
// Content-Disposition is form-data with that name and a non-empty filename
// (a file input left empty sends an empty one). Empty for a URL-encoded
// form or a body that does not parse; a part cut short ends the list.
std::vector<PostedFile> posted_form_files(const PostedForm* form, const char* name);
// The plain values posted under the field name (parts without a filename
// parameter, such as each checked box of a group), in body order, as sent.
// Empty for a URL-encoded form or a body that does not parse.
std::vector<std::string> posted_form_values(const PostedForm* form, const char* name);

// --- Line reader ---

// Reads one line of at most size characters into buffer (size + 1 bytes):
// tabs become tab_width spaces when tab_width > 0, CR is dropped, LF or end
// of file ends the line. With discard set, the rest of a cut line is skipped;
// more than 200000 skipped characters print "Fatal loop error in fgetstr()"
// and end the process with 1. Returns the last character read (LF for a
// non-empty last line), -1 when the file had ended.
int fgetstr(char* buffer, int size, FILE* file, int tab_width, bool discard);
