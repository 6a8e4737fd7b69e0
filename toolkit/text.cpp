#include "toolkit/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Also the number of token slots in split_tokens, so raising it enlarges both of that function's
// stack arrays.
constexpr size_t kSplitWorkCapacity = 1024;
constexpr size_t kAfterCharCapacity = 256;
// Holds the longest decimal int, "-2147483648", which is 11 characters and the terminator.
constexpr size_t kIntTextSize = 12;

// strchr also matches the terminator of set, so without the first test the loops in trim_set and
// skip_set would run past the end of the text.
bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

}  // namespace

char* heap_string_set(HeapString* slot, const char* text)
{
    // A filled slot is refused rather than overwritten, which would leak its block; free the slot
    // first to replace a value.
    if (*slot != nullptr) {
        return nullptr;
    }
    // A null text is stored as an empty string, so the slot then owns a one-byte block and is no
    // longer null.
    const size_t length = text ? std::strlen(text) : 0;
    char* block = static_cast<char*>(std::malloc(length + 1));
    if (block == nullptr) {
        return nullptr;
    }
    if (length > 0) {
        std::memcpy(block, text, length);
    }
    block[length] = '\0';
    *slot = block;
    return block;
}

char* heap_string_append(HeapString* slot, const char* text)
{
    if (is_empty(text)) {
        return *slot;
    }
    if (*slot == nullptr) {
        return heap_string_set(slot, text);
    }
    const size_t old_length = std::strlen(*slot);
    const size_t added = std::strlen(text);
    char* grown = static_cast<char*>(std::realloc(*slot, old_length + added + 2));
    if (grown == nullptr) {
        return nullptr;
    }
    std::memcpy(grown + old_length, text, added + 1);
    *slot = grown;
    return grown;
}

char* heap_string_alloc(HeapString* slot, size_t capacity)
{
    if (capacity == 0) {
        capacity = 1;
    }
    *slot = static_cast<char*>(std::calloc(capacity + 1, 1));
    return *slot;
}

void heap_string_free(HeapString* slot)
{
    if (*slot != nullptr) {
        std::free(*slot);
        *slot = nullptr;
    }
}

StringArray string_array_alloc(StringArray* array, int n)
{
    *array = static_cast<StringArray>(std::calloc(n > 0 ? n : 1, sizeof(HeapString)));
    return *array;
}

void string_array_free(StringArray* array, int n)
{
    if (*array == nullptr) {
        return;
    }
    // n must not exceed the allocated count; slots that were never filled are null and are passed
    // over.
    for (int i = 0; i < n; ++i) {
        heap_string_free(&(*array)[i]);
    }
    std::free(*array);
    *array = nullptr;
}

int split_tokens(const char* text, StringArray* array, const char* delimiters)
{
    char work[kSplitWorkCapacity + 1];
    // strtok_r writes terminators into what it splits, so it works on this copy and the caller's
    // text stays unchanged. The tokens point into the copy until they are duplicated below.
    copy_bounded(work, text ? text : "", kSplitWorkCapacity);

    // At most one token per two characters, so 1024 slots always suffice.
    const char* tokens[kSplitWorkCapacity];
    int count = 0;
    char* save = nullptr;
    // Runs of delimiters produce no empty tokens: "a,,b" split at "," gives 2.
    for (char* token = strtok_r(work, delimiters, &save); token != nullptr;
         token = strtok_r(nullptr, delimiters, &save)) {
        tokens[count++] = token;
    }
    if (string_array_alloc(array, count) == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (heap_string_set(&(*array)[i], tokens[i]) == nullptr) {
            // The zeroed array lets the full count be passed even though only the first i slots
            // are filled.
            string_array_free(array, count);
            return 0;
        }
    }
    return count;
}

int find_char(const char* text, int c)
{
    // strchr would find the terminator for c 0 and report a position one past the text, so that
    // case is answered first.
    if (text == nullptr || c == 0) {
        return 0;
    }
    const char* found = std::strchr(text, c);
    return found ? static_cast<int>(found - text) + 1 : 0;
}

int find_last_char(const char* text, int c)
{
    if (text == nullptr || c == 0) {
        return 0;
    }
    const char* found = std::strrchr(text, c);
    return found ? static_cast<int>(found - text) + 1 : 0;
}

int find_first_of(const char* text, const char* set)
{
    if (is_empty(text) || is_empty(set)) {
        return 0;
    }
    // strcspn stops at the first character of set or at the terminator: for "a=b;c" and ";=" it
    // gives index 1, so the answer is 2.
    const size_t index = std::strcspn(text, set);
    return text[index] != '\0' ? static_cast<int>(index) + 1 : 0;
}

int find_text(const char* text, const char* needle)
{
    if (is_empty(text) || is_empty(needle)) {
        return 0;
    }
    const char* found = std::strstr(text, needle);
    return found ? static_cast<int>(found - text) + 1 : 0;
}

char* find_text_nocase_ptr(const char* text, const char* needle)
{
    // Null has to be caught here, because a string_view cannot be built from a null pointer.
    if (is_empty(text) || is_empty(needle)) {
        return nullptr;
    }
    return const_cast<char*>(find_nocase_ptr(text, needle));
}

int find_text_nocase(const char* text, const char* needle)
{
    const char* found = find_text_nocase_ptr(text, needle);
    return found ? static_cast<int>(found - text) + 1 : 0;
}

char last_char(const char* text)
{
    return is_empty(text) ? '\0' : text[std::strlen(text) - 1];
}

char* trim_right_set(char* text, const char* set)
{
    if (text == nullptr || is_empty(set)) {
        return text;
    }
    size_t length = std::strlen(text);
    while (length > 0 && in_set(text[length - 1], set)) {
        --length;
    }
    text[length] = '\0';
    return text;
}

char* trim_right_char(char* text, char c)
{
    const char set[2] = {c, '\0'};
    return trim_right_set(text, set);
}

char* trim_left_char(char* text, char c)
{
    if (text == nullptr || c == '\0') {
        return text;
    }
    size_t skip = 0;
    while (text[skip] == c) {
        ++skip;
    }
    if (skip > 0) {
        // The ranges overlap, hence memmove; the extra byte carries the terminator.
        std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    }
    return text;
}

char* trim_set(char* text, const char* set)
{
    if (text == nullptr || is_empty(set)) {
        return text;
    }
    HeapString copy = nullptr;
    // When no memory is left for the copy, the text is returned untrimmed on both sides.
    if (heap_string_set(&copy, text) == nullptr) {
        return text;
    }
    const char* start = copy;
    while (in_set(*start, set)) {
        ++start;
    }
    // The left-trimmed part is never longer than the original, so it fits the caller's buffer; the
    // right side is then trimmed in place.
    copy_bounded(text, start, static_cast<int>(std::strlen(start)));
    heap_string_free(&copy);
    return trim_right_set(text, set);
}

char* replace_char(char* text, char from, char to)
{
    if (text == nullptr || from == '\0') {
        return text;
    }
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == from) {
            *p = to;
        }
    }
    return text;
}

char* ensure_trailing_char(char* text, char c)
{
    if (is_empty(text)) {
        return text;
    }
    const size_t length = std::strlen(text);
    // A path such as "c:" means the current directory of that drive, and adding a separator would
    // turn it into the root. The test is only for two characters with a colon second.
    const bool is_drive = length == 2 && text[1] == ':';
    if (!is_drive && text[length - 1] != c) {
        text[length] = c;
        text[length + 1] = '\0';
    }
    return text;
}

char* append_char(char* text, char c)
{
    const size_t length = std::strlen(text);
    text[length] = c;
    text[length + 1] = '\0';
    return text;
}

char* copy_bounded(char* destination, const char* source, int n)
{
    if (source == nullptr) {
        return destination;
    }
    int i = 0;
    // The bound is tested before the character is read, so a source without a terminator works if
    // it has at least n bytes.
    for (; i < n && source[i] != '\0'; ++i) {
        destination[i] = source[i];
    }
    destination[i] = '\0';
    return destination;
}

char* append_bounded(char* destination, const char* source, int n)
{
    if (source == nullptr) {
        return destination;
    }
    // n limits the added part and not the total, so the destination needs its present length plus
    // n + 1 bytes.
    copy_bounded(destination + std::strlen(destination), source, n);
    return destination;
}

// Unlike toupper, this does not depend on the locale, and values outside a-z pass unchanged.
int upper_ascii(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool is_blank(const char* text)
{
    if (text == nullptr) {
        return true;
    }
    return text[std::strspn(text, " \t\r\n")] == '\0';
}

const char* skip_set(TextCursor* cursor, const char* set)
{
    if (cursor->current == nullptr || set == nullptr) {
        return cursor->current;
    }
    while (in_set(*cursor->current, set)) {
        ++cursor->current;
    }
    return cursor->current;
}

const char* text_after_char(const char* text, int c)
{
    static char result[kAfterCharCapacity + 1];
    result[0] = '\0';
    if (is_empty(text) || c <= 0) {
        return result;
    }
    const int position = find_char(text, c);
    if (position > 0) {
        // The 1-based position is also the index just past the match: in "key=val" the '=' is at
        // position 4, and text + 4 is "val".
        copy_bounded(result, text + position, kAfterCharCapacity);
    }
    return result;
}

const char* repeat_char(int n, char c)
{
    static HeapString line = nullptr;
    // The previous line is freed before the arguments are checked, so even a call that returns
    // null invalidates the earlier result.
    heap_string_free(&line);
    if (n <= 0 || c == '\0' || heap_string_alloc(&line, static_cast<size_t>(n) + 1) == nullptr) {
        return nullptr;
    }
    // The block has n + 2 zeroed bytes and n + 1 are filled, so the last one remains the
    // terminator: n = 3 gives 4 characters in 5 bytes.
    std::memset(line, c, static_cast<size_t>(n) + 1);
    return line;
}

const char* int_to_text(int value, int radix)
{
    static char result[kIntTextSize + 22];  // room for radix 2 of 32 bits
    if (radix < 2 || radix > 36) {
        radix = 10;
    }
    const bool negative = radix == 10 && value < 0;
    // Negating as unsigned also works for the smallest int, whose positive value does not fit an
    // int. In other radices a negative value shows its bit pattern, so -1 in radix 16 is
    // "ffffffff".
    unsigned int magnitude = negative ? 0u - static_cast<unsigned int>(value)
                                      : static_cast<unsigned int>(value);
    char digits[40];
    int count = 0;
    // The body runs at least once, so 0 gives "0". Digits come out lowest first and are reversed
    // below.
    do {
        digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix];
        magnitude /= radix;
    } while (magnitude != 0);
    int out = 0;
    if (negative) {
        result[out++] = '-';
    }
    while (count > 0) {
        result[out++] = digits[--count];
    }
    result[out] = '\0';
    return result;
}

std::string format_text(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The measuring pass uses up its argument list, so the writing pass needs a copy taken
    // beforehand.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        // The size includes the terminator, which lands on the string's own closing NUL.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }

// Same length and the same bytes with ASCII letters folded.
bool equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(static_cast<unsigned char>(a[i])) != upper_ascii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string number_text(long value) { return std::to_string(value); }

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

namespace {

// Where c next appears from start on (the text's size when nowhere).
std::size_t next_byte(std::string_view text, std::size_t start, char c)
{
    // start may equal the text's size, which searches zero bytes, but must not exceed it.
    const void* const at = std::memchr(text.data() + start, c, text.size() - start);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : text.size();
}

}  // namespace

// The candidates are found by memchr, one run for each case of the first
// byte, each going on from where it stopped: bodies run to megabytes, and a
// byte loop comparing at every position took most of a form's reading.
std::size_t find_nocase(std::string_view text, std::string_view needle)
{
    if (needle.empty() || text.size() < needle.size()) {
        return std::string_view::npos;
    }
    const char upper = static_cast<char>(upper_ascii(static_cast<unsigned char>(needle[0])));
    const char lower = upper >= 'A' && upper <= 'Z' ? static_cast<char>(upper - 'A' + 'a') : upper;
    // The last index at which needle still fits; a candidate beyond it ends the search, which also
    // keeps the substr calls within the text.
    const std::size_t last = text.size() - needle.size();
    std::size_t next_upper = next_byte(text, 0, upper);
    // When the first byte is not a letter there is one run only, and the other is parked at the
    // end where it is never chosen.
    std::size_t next_lower = lower == upper ? text.size() : next_byte(text, 0, lower);
    for (;;) {
        // Taking the nearer candidate keeps the matches in text order. For "banana" and "NA", 'N'
        // is nowhere (6) and 'n' is at 2, so 2 is compared first and returned.
        const std::size_t start = std::min(next_upper, next_lower);
        if (start > last) {
            return std::string_view::npos;
        }
        if (equal_nocase(text.substr(start + 1, needle.size() - 1), needle.substr(1))) {
            return start;
        }
        // Only the run that supplied the failed candidate moves on; the other position is still
        // ahead and stays valid.
        if (start == next_upper) {
            next_upper = next_byte(text, start + 1, upper);
        } else {
            next_lower = next_byte(text, start + 1, lower);
        }
    }
}

const char* find_nocase_ptr(std::string_view text, std::string_view needle)
{
    const std::size_t at = find_nocase(text, needle);
    return at == std::string_view::npos ? nullptr : text.data() + at;
}

int hex_digit_value(char c)
{
    const int folded = upper_ascii(static_cast<unsigned char>(c));
    if (folded >= '0' && folded <= '9') {
        return folded - '0';
    }
    return folded >= 'A' && folded <= 'F' ? folded - 'A' + 10 : -1;
}

void finish_request(const char* text, int exit_code)
{
    if (!is_empty(text)) {
        std::fputs(text, stdout);
    }
    // exit flushes the standard streams and runs exit handlers, but destructors of local objects
    // in the callers do not run.
    std::exit(exit_code);
}
