#pragma once
// Heap strings, string arrays, 1-based searches, trimming, case folding and
// bounded copies: the lowest layer of the CGI toolkit.
//
// Conventions of this unit:
// - Searches answer with the 1-based position of what they found, 0 for
//   nothing (also for a null or empty argument); index = position - 1.
// - Operations that return a "shared buffer" return storage of their own that
//   their next call overwrites: copy the result before calling again.
// - Case folding is ASCII only.

#include <cstddef>
#include <string>
#include <string_view>

// A slot that is null or owns one NUL-terminated malloc block.
using HeapString = char*;
// A malloc array of HeapString slots; the count is kept by the caller.
using StringArray = HeapString*;

// Fixed capacities of settings, filters, query values and credentials (the
// buffers hold one byte more for the terminator), and of paths.
inline constexpr int kTextCapacity = 256;
inline constexpr int kPathCapacity = 260;

// --- HeapString ---

// Copies text into an empty slot and returns the block. Returns null and
// changes nothing when the slot already holds a block; null on allocation
// failure (the slot stays null).
char* heap_string_set(HeapString* slot, const char* text);

// Appends text. An empty text returns the current value (possibly null); an
// empty slot behaves as heap_string_set. Returns null and leaves the slot as
// it was when the block or the heap fails its check or memory runs out.
char* heap_string_append(HeapString* slot, const char* text);

// Stores a zero-filled block of capacity + 1 bytes (capacity 0 counts as 1)
// in the slot without freeing what it held. Null on failure.
char* heap_string_alloc(HeapString* slot, size_t capacity);

// Frees the block and nulls the slot; safe on a null slot.
void heap_string_free(HeapString* slot);

// --- StringArray ---

// Allocates n null slots into *array and returns it; null on failure.
StringArray string_array_alloc(StringArray* array, int n);

// Frees the first n slots and the array, and nulls *array.
void string_array_free(StringArray* array, int n);

// Splits the first 1024 characters of text at runs of delimiter characters
// into a new array in *array (one copy per token) and returns the token count.
// No token gives 0 and an array of no slots; an allocation failure gives 0.
int split_tokens(const char* text, StringArray* array, const char* delimiters);

// --- Searches (1-based, 0 for none) ---

int find_char(const char* text, int c);
int find_last_char(const char* text, int c);
int find_first_of(const char* text, const char* set);
int find_text(const char* text, const char* needle);
int find_text_nocase(const char* text, const char* needle);
// Pointer to the case-insensitive match inside text, or null.
char* find_text_nocase_ptr(const char* text, const char* needle);
// Last character, 0 for a null or empty text.
char last_char(const char* text);

// --- Editing in place (each returns its first argument) ---

char* trim_right_set(char* text, const char* set);
char* trim_right_char(char* text, char c);
char* trim_left_char(char* text, char c);
char* trim_set(char* text, const char* set);
char* replace_char(char* text, char from, char to);
// Appends c unless the text is null, empty, a drive designator such as "c:",
// or already ends with c. The buffer must have room for one more character.
char* ensure_trailing_char(char* text, char c);
// Appends c; the caller guarantees room.
char* append_char(char* text, char c);

// --- Copies ---

// Copies at most n characters and terminates (destination holds n + 1 bytes).
// A null source leaves the destination untouched; n <= 0 empties it.
char* copy_bounded(char* destination, const char* source, int n);
// Appends at most n characters of source and terminates.
char* append_bounded(char* destination, const char* source, int n);

// --- Other ---

int upper_ascii(int c);
// True for a text of only space, tab, CR and LF (an empty text is blank).
bool is_blank(const char* text);

struct TextCursor {
    const char* current;
};
// Advances the cursor over characters of set and returns the new position.
const char* skip_set(TextCursor* cursor, const char* set);

// Shared 257-byte buffer: the text after the first c, cut to 256 characters;
// empty when the text is null or empty, c <= 0, or c does not occur.
const char* text_after_char(const char* text, int c);

// Heap text owned by the operation (replaced by the next call): n + 1 copies
// of c. Null when n <= 0, c is 0 or memory runs out.
const char* repeat_char(int n, char c);

// Shared buffer: value in the radix (2..36, others count as 10), '-' for negative values
// in radix 10.
const char* int_to_text(int value, int radix);

// The text printf would write, whole (never cut); empty when the format
// cannot be written.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

// --- Views (text with a length: a NUL byte is a byte like any other) ---

// True for a null or empty text.
bool is_empty(const char* text);
// True when both have the same length and bytes, ASCII letters compared
// without case.
bool equal_nocase(std::string_view a, std::string_view b);
// True when text begins with prefix, ASCII letters compared without case.
bool starts_with_nocase(std::string_view text, std::string_view prefix);
// The number in decimal.
std::string number_text(long value);
// Index of the first match of needle in text, ASCII letters compared without
// case; npos for none and for an empty needle.
std::size_t find_nocase(std::string_view text, std::string_view needle);
// Pointer to that first match inside text, null for none.
const char* find_nocase_ptr(std::string_view text, std::string_view needle);
// 0-15 for a hexadecimal digit of either case, -1 for any other character.
int hex_digit_value(char c);

// Writes text when non-empty, flushes and ends the process with exit_code.
[[noreturn]] void finish_request(const char* text, int exit_code);
