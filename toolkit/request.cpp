#include "toolkit/request.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

#include "platform/environment.h"

namespace {

constexpr long kRunawayLineLimit = 200000;
constexpr char kMultipartType[] = "multipart/form-data";
constexpr char kUrlEncodedType[] = "application/x-www-form-urlencoded";

struct QueryFields {
    HeapString entries[kMaxFields];
    int count;
    bool loaded;
};

QueryFields g_query;

// Key length of an entry, or -1 when the entry has no '=' or an empty key.
int key_length_of(const char* entry)
{
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr || equals == entry) {
        return -1;
    }
    return static_cast<int>(equals - entry);
}

// Compares over the key's length only, so key needs no terminator there and callers can pass a
// whole "key=value" entry.
bool key_matches(const char* key, int key_length, const char* name)
{
    return std::strlen(name) >= static_cast<size_t>(key_length) &&
           strncasecmp(key, name, key_length) == 0;
}

// The first match in array order wins, and since keys match by prefix, the order can matter: for
// "start=1&startpos=2", a lookup of "startpos" stops at "start=1". Null slots and entries without
// a key are passed over.
int index_of_field(const char* name, HeapString* array, int count)
{
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (array[i] == nullptr) {
            continue;
        }
        const int key_length = key_length_of(array[i]);
        if (key_length > 0 && key_matches(array[i], key_length, name)) {
            return i;
        }
    }
    return -1;
}

void ensure_query_loaded()
{
    if (!g_query.loaded) {
        load_query_fields();
    }
}

// A character that is not a hexadecimal digit counts as 0.
int hex_digit_or_zero(char c) { return std::max(hex_digit_value(c), 0); }

// Works in place because each step writes one byte and reads one to three, so write never
// overtakes read. For example "a%2Fb+c" becomes "a/b c" with decode_plus and "a/b+c" without.
char* percent_decode(char* text, bool decode_plus, bool replace_controls, char replacement)
{
    if (text == nullptr) {
        return text;
    }
    const size_t length = std::strlen(text);
    size_t read = 0;
    size_t write = 0;
    while (read < length) {
        const char c = text[read];
        if (c == '+' && decode_plus) {
            text[write++] = ' ';
            ++read;
        } else if (c == '%') {
            // Positions past the end are given as NUL, which counts as digit 0: a trailing "%4"
            // decodes to 0x40, the character "@".
            const char pair[2] = {read + 1 < length ? text[read + 1] : '\0',
                                  read + 2 < length ? text[read + 2] : '\0'};
            const int value = hex_pair_value(pair);
            // The test is on the int, so bytes of 128 and up do not pass for controls where char
            // is signed. Without replace_controls, "%00" writes a NUL, which ends the text for C
            // string functions.
            text[write++] = (replace_controls && value < 32) ? replacement : static_cast<char>(value);
            read += (length - read > 3) ? 3 : length - read;
        } else {
            text[write++] = c;
            ++read;
        }
    }
    text[write] = '\0';
    return text;
}

bool content_type_is(const char* content_type, const char* wanted)
{
    return content_type != nullptr && strncasecmp(content_type, wanted, std::strlen(wanted)) == 0;
}

// The split at the first '=' comes before decoding, so an escaped one stays in the key: "a%3Db=1"
// has the key "a=b". Only heap copies are decoded, so the entry is still encoded for later
// lookups. A failed allocation returns 0, just like a missing field.
int find_urlencoded_field(const PostedForm* form, const char* name, HeapString* value)
{
    for (int i = 0; i < form->field_count; ++i) {
        const char* entry = form->fields[i];
        const int key_length = entry ? key_length_of(entry) : -1;
        if (key_length <= 0) {
            continue;
        }
        HeapString key = nullptr;
        if (heap_string_set(&key, entry) == nullptr) {
            return 0;
        }
        key[key_length] = '\0';
        url_decode(key, true, ' ');
        const bool matches = key[0] != '\0' && key_matches(key, static_cast<int>(std::strlen(key)), name);
        heap_string_free(&key);
        if (matches) {
            if (heap_string_set(value, entry + key_length + 1) == nullptr) {
                return 0;
            }
            // Control characters become spaces here, line breaks included: "x%0D%0Ay" is stored as
            // x, two spaces and y.
            url_decode(*value, true, ' ');
            return 1;
        }
    }
    return 0;
}

// The value of the parameter key of a header value ("form-data; name=x;
// filename=\"y\""): quoted or up to the next ';'. Found is false without it.
std::string parameter_value(std::string_view value, std::string_view key, bool* found)
{
    *found = false;
    for (std::size_t at = value.find(';'); at != std::string_view::npos;) {
        std::size_t start = value.find_first_not_of(" \t", at + 1);
        if (start == std::string_view::npos)
            break;
        const std::size_t equals = value.find('=', start);
        if (equals == std::string_view::npos)
            break;
        std::string_view name = value.substr(start, equals - start);
        name = name.substr(0, name.find_last_not_of(" \t") + 1);
        std::size_t end = std::string_view::npos;
        std::string text;
        if (equals + 1 < value.size() && value[equals + 1] == '"') {
            // The closing quote is sought before the next ';', so a quoted "a;b" stays whole.
            // Without a closing quote the rest of the value is taken and the search ends there.
            end = value.find('"', equals + 2);
            text = value.substr(equals + 2, (end == std::string_view::npos ? value.size() : end) - equals - 2);
            end = end == std::string_view::npos ? end : value.find(';', end);
        } else {
            end = value.find(';', equals);
            text = value.substr(equals + 1, (end == std::string_view::npos ? value.size() : end) - equals - 1);
        }
        if (name.size() == key.size() && starts_with_nocase(name, key)) {
            *found = true;
            return text;
        }
        at = end;
    }
    return std::string();
}

// HTML's form encoding escapes these three in a file name, and only these.
std::string unescaped_file_name(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::string_view rest = std::string_view(name).substr(i);
        // c stays 0 when no escape starts here: "a%22b%20" gives a, a double quote, b and an
        // unchanged "%20". The extra step of 2 with the loop's own 1 passes the three characters
        // of an escape.
        const char c = rest.starts_with("%22") ? '"' : rest.starts_with("%0D") ? '\r' : rest.starts_with("%0A") ? '\n' : 0;
        out += c ? c : name[i];
        i += c ? 2 : 0;
    }
    return out;
}

bool same_text(std::string_view a, std::string_view b, bool ignore_case)
{
    return ignore_case ? equal_nocase(a, b) : a == b;
}

std::size_t find_text_in(std::string_view text, std::string_view needle, std::size_t from, bool ignore_case)
{
    if (!ignore_case)
        return text.find(needle, from);
    const std::size_t at = find_nocase(text.substr(std::min(from, text.size())), needle);
    return at == std::string_view::npos ? at : at + from;
}

// The field name and file name of a part's header block.
void read_form_part_head(std::string_view head, std::string* name, bool* named, FormPart* part)
{
    for (std::size_t start = 0; start <= head.size();) {
        const std::size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        if (starts_with_nocase(line, "Content-Disposition:")) {
            *name = parameter_value(line, "name", named);
            part->file.name = unescaped_file_name(parameter_value(line, "filename", &part->has_file));
        } else if (starts_with_nocase(line, "Content-Type:")) {
            const std::string_view value = line.substr(13);
            const std::size_t first = value.find_first_not_of(" \t");
            part->file.content_type = first == std::string_view::npos ? "" : std::string(value.substr(first));
        }
        start = end + 2;
    }
}

std::vector<FormPart> multipart_form_parts(const PostedForm* form, const char* name)
{
    if (!form->is_multipart)
        return {};
    return multipart_form_parts(std::string_view(form->body.bytes ? form->body.bytes : "", form->body.length),
                                form->body.boundary, name, MultipartMatch{});
}

}  // namespace

// Frees the old entries first, so pointers from earlier query_field_value calls must not be used
// after a reload.
void load_query_fields()
{
    free_fields(g_query.entries, g_query.count);
    const char* query = std::getenv("QUERY_STRING");
    g_query.count = split_fields(query ? query : "", g_query.entries, kMaxFields);
    // A query without entries leaves loaded false, so the next lookup reads the environment again.
    g_query.loaded = g_query.count > 0;
}

bool query_has_field(const char* name)
{
    ensure_query_loaded();
    if (name == nullptr) {
        return false;
    }
    for (int i = 0; i < g_query.count; ++i) {
        const char* entry = g_query.entries[i];
        if (entry == nullptr) {
            continue;
        }
        const int key_length = key_length_of(entry);
        // An entry without a key, such as "debug" in "debug&x=1", can be found here although
        // query_field_value returns null for it.
        if (key_length < 0 ? strcasecmp(entry, name) == 0 : key_matches(entry, key_length, name)) {
            return true;
        }
    }
    return false;
}

const char* query_field_value(const char* name)
{
    ensure_query_loaded();
    return field_value(name, g_query.entries, g_query.count);
}

const char* server_variable_nocase(const char* name)
{
    return name == nullptr ? nullptr : platform_environment_value_nocase(name);
}

const char* environment_text(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int split_fields(const char* text, HeapString* array, int max)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    for (int i = 0; i < max; ++i) {
        array[i] = nullptr;
    }
    int count = 0;
    const char* piece = text;
    for (const char* amp = std::strchr(piece, '&'); amp != nullptr && count < max;
         amp = std::strchr(piece, '&')) {
        const size_t length = static_cast<size_t>(amp - piece);
        char cut[kFieldCapacity + 1];
        copy_bounded(cut, piece, length < kFieldCapacity ? static_cast<int>(length) : kFieldCapacity);
        // A failed copy does not advance count, so the next piece takes the same slot and the
        // entries stay without gaps. Once max entries are stored, the remaining text is dropped.
        if (heap_string_set(&array[count], cut) != nullptr) {
            ++count;
        }
        piece = amp + 1;
    }
    if (count < max && std::strchr(piece, '&') == nullptr && *piece != '\0') {
        if (heap_string_set(&array[count], piece) != nullptr) {
            ++count;
        }
    }
    return count;
}

// Points into the entry rather than copying it: for "page=3" the key length is 4, so the value
// starts at offset 5. The text is still encoded and lives as long as the entry.
const char* field_value(const char* name, HeapString* array, int count)
{
    const int index = index_of_field(name, array, count);
    return index < 0 ? nullptr : array[index] + key_length_of(array[index]) + 1;
}

void free_fields(HeapString* array, int count)
{
    for (int i = 0; i < count; ++i) {
        heap_string_free(&array[i]);
    }
}

char* url_decode(char* text, bool replace_controls, char replacement)
{
    return percent_decode(text, true, replace_controls, replacement);
}

char* url_decode_keep_plus(char* text, bool replace_controls, char replacement)
{
    return percent_decode(text, false, replace_controls, replacement);
}

int hex_pair_value(const char* pair)
{
    // "2F" gives 16 * 2 + 15 = 47. pair[1] is read only when pair[0] is not NUL, so a string that
    // ends early is not read past its terminator.
    return 16 * hex_digit_or_zero(pair[0]) + hex_digit_or_zero(pair[0] != '\0' ? pair[1] : '\0');
}

// Characters up to 64 are taken as digits and the rest as letters: "4f" gives 16 * 4 + 15 = 79.
// Callers must pass two hexadecimal digits, as nothing here checks them.
unsigned char hex_pair_to_byte(const char* pair)
{
    auto digit = [](unsigned char c) {
        return c <= 64 ? c - '0' : upper_ascii(c) - 'A' + 10;
    };
    return static_cast<unsigned char>(16 * digit(static_cast<unsigned char>(pair[0])) +
                                      digit(static_cast<unsigned char>(pair[1])));
}

long request_content_length()
{
    const char* text = std::getenv("CONTENT_LENGTH");
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

void read_post_body(RequestBody* body, long limit, ErrorPageWriter error_page)
{
    const long length = request_content_length();
    if (length <= 0) {
        error_page("Error: POST contained no CONTENT_LENGTH value");
    }
    body->content_type = std::getenv("CONTENT_TYPE");
    if (body->content_type == nullptr) {
        error_page("Error: POST contained no CONTENT_TYPE value");
    }
    if (length > limit) {
        error_page(format_text("Error: POST of %li bytes is larger than the limit of %li bytes", length, limit).c_str());
    }
    if (heap_string_alloc(&body->bytes, static_cast<size_t>(length)) == nullptr) {
        error_page(format_text("Error: Couldn't allocate %li bytes for POST buffer", length).c_str());
    }
    if (std::fread(body->bytes, 1, static_cast<size_t>(length), stdin) != static_cast<size_t>(length)) {
        heap_string_free(&body->bytes);
        error_page(format_text("Error: Couldn't read %li bytes of CGI input from STDIN", length).c_str());
    }
    body->bytes[length] = '\0';
    body->length = static_cast<size_t>(length);
    get_form_boundary(body->boundary);
}

void free_request_body(RequestBody* body)
{
    heap_string_free(&body->bytes);
    *body = RequestBody{};
}

char* get_form_boundary(char* destination)
{
    destination[0] = '\0';
    const char* content_type = std::getenv("CONTENT_TYPE");
    const int equals = find_char(content_type, '=');
    if (equals > 0) {
        // equals is used as a position counted from 1, so adding it lands just after the '=': in
        // "multipart/form-data; boundary=abc" it is 30, and "abc" is copied.
        copy_bounded(destination, content_type + equals, kBoundaryCapacity);
    }
    return destination;
}

std::vector<FormPart> multipart_form_parts(std::string_view body, std::string_view boundary, const char* name,
                                           MultipartMatch match)
{
    std::vector<FormPart> parts;
    if (name == nullptr || boundary.empty())
        return parts;
    const std::string delimiter = "\r\n--" + std::string(boundary);
    const bool nocase = match.ignore_case;
    // The first delimiter may open the body without a line break before it.
    const bool opens = same_text(body.substr(0, delimiter.size() - 2), std::string_view(delimiter).substr(2), nocase);
    std::size_t at = opens ? 0 : match.opens_with_delimiter ? std::string_view::npos : find_text_in(body, delimiter, 0, nocase);
    while (at != std::string_view::npos) {
        const std::size_t line_end = body.find("\r\n", at + 2);
        const std::size_t head_end = line_end == std::string_view::npos ? line_end : body.find("\r\n\r\n", line_end);
        if (head_end == std::string_view::npos)
            break;
        const std::size_t next = find_text_in(body, delimiter, head_end + 4, nocase);
        if (next == std::string_view::npos)
            break;
        FormPart part;
        std::string part_name;
        bool named = false;
        // A part without fields has its empty line right after the delimiter line.
        if (head_end > line_end)
            read_form_part_head(body.substr(line_end + 2, head_end - line_end - 2), &part_name, &named, &part);
        if (named && same_text(part_name, name, nocase)) {
            part.file.bytes = body.substr(head_end + 4, next - head_end - 4);
            parts.push_back(part);
        }
        at = next;
    }
    return parts;
}

int find_multipart_field(std::string_view body, std::string_view boundary, const char* name, HeapString* value)
{
    heap_string_free(value);
    const std::vector<FormPart> parts = multipart_form_parts(body, boundary, name, MultipartMatch{});
    if (parts.empty()) {
        return 0;
    }
    const std::string_view bytes = parts.front().file.bytes;
    if (heap_string_alloc(value, bytes.size()) == nullptr) {
        return 0;
    }
    std::memcpy(*value, bytes.data(), bytes.size());
    (*value)[bytes.size()] = '\0';
    return 1;
}

// Expects a freshly initialised form, because is_multipart is set here but never cleared. A
// multipart body stays as read and is searched at each lookup.
void read_posted_form(PostedForm* form, long limit, ErrorPageWriter error_page)
{
    read_post_body(&form->body, limit, error_page);
    if (content_type_is(form->body.content_type, kMultipartType)) {
        form->is_multipart = true;
    } else if (content_type_is(form->body.content_type, kUrlEncodedType)) {
        form->field_count = split_fields(form->body.bytes, form->fields, kMaxFields);
    } else {
        free_request_body(&form->body);
        error_page("Data was POSTed in non-standard format");
    }
}

int posted_form_field(const PostedForm* form, const char* name, HeapString* value)
{
    if (form->is_multipart) {
        return find_multipart_field(std::string_view(form->body.bytes, form->body.length), form->body.boundary,
                                    name, value);
    }
    heap_string_free(value);
    return name ? find_urlencoded_field(form, name, value) : 0;
}

// Byte views from posted_form_files point into the body released here; their names and content
// types are separate strings and stay usable.
void free_posted_form(PostedForm* form)
{
    free_fields(form->fields, form->field_count);
    form->field_count = 0;
    free_request_body(&form->body);
}

std::vector<PostedFile> posted_form_files(const PostedForm* form, const char* name)
{
    std::vector<PostedFile> files;
    for (const FormPart& part : multipart_form_parts(form, name)) {
        if (part.has_file && !part.file.name.empty())
            files.push_back(part.file);
    }
    return files;
}

std::vector<std::string> posted_form_values(const PostedForm* form, const char* name)
{
    std::vector<std::string> values;
    for (const FormPart& part : multipart_form_parts(form, name)) {
        if (!part.has_file)
            values.emplace_back(part.file.bytes);
    }
    return values;
}

// A line of exactly size characters stops the loop before its LF is read. With size 5 and "hello"
// plus LF, the call returns 'o' without discard and the next one yields an empty line; with
// discard the LF is consumed and returned.
int fgetstr(char* buffer, int size, FILE* file, int tab_width, bool discard)
{
    int stored = 0;
    int c = EOF;
    bool ended_by_newline = false;
    while (stored < size) {
        c = std::fgetc(file);
        if (c == EOF) {
            break;
        }
        if (c == '\n') {
            ended_by_newline = true;
            break;
        }
        if (c == '\r') {
            continue;
        }
        if (c == '\t' && tab_width > 0) {
            for (int i = 0; i < tab_width && stored < size; ++i) {
                buffer[stored++] = ' ';
            }
        } else {
            buffer[stored++] = static_cast<char>(c);
        }
    }
    buffer[stored] = '\0';
    if (discard && !ended_by_newline && c != EOF) {
        long discarded = 0;
        do {
            c = std::fgetc(file);
            if (++discarded >= kRunawayLineLimit) {
                finish_request("Fatal loop error in fgetstr()\n", 1);
            }
        } while (c != EOF && c != '\n' && c != 0xFF);
    }
    // Reports an unterminated last line as ended by LF, so a caller that stops at EOF still
    // handles it; the next call then returns EOF.
    if (c == EOF && stored > 0) {
        return '\n';
    }
    return c;
}
