#pragma once
// Base64 of RFC 2045 (alphabet A-Z a-z 0-9 + /, "=" padding) between bytes
// and text. Both functions write into a HeapString slot that must be empty
// on entry; the caller owns the result and frees it with heap_string_free.

#include "toolkit/text.h"

namespace wrenly {

// Encodes length bytes of source into a new block in *output and returns it.
// Null, with the slot left empty, for a null source or a length below 3
// (one- and two-byte sources are not encoded) or when memory runs out. A
// line length above 3 breaks the text with CR LF after every group of four
// characters that brings the count of characters written (breaks not
// counted) to a multiple of the line length, also after the last whole
// group; the tail of one or two bytes ("xx==" / "xxx=") never counts. A
// line length of 3 or less gives one line. An output slot that already holds
// a block is a usage error: the request ends at once (finish_request, exit
// code 0, no text).
const char* EncodeString64(const unsigned char* source, HeapString* output, int length, int line_length);

// Decodes text into a new block in *output: the decoded bytes followed by a
// NUL that the count does not include. Returns the number of bytes, 0 when
// the slot is not empty (it is left alone), the text is null or shorter than
// four characters, or memory runs out (slot left empty). Characters outside
// the alphabet other than "=" are skipped; every four values make a group of
// three bytes, shortened by one for "=" in the fourth place and by two for
// "=" in the third; a final group of fewer than four values is dropped.
int DecodeString64(const char* text, HeapString* output);

// Decodes base64 text that comes in pieces exactly as DecodeString64 decodes
// it whole: the values of a group cut between two pieces wait in the
// decoder for the next piece.
struct Base64Decoder {
    int values[4] = {};
    int filled = 0;
};
// The bytes decoded from the groups that [start, end) completes, written to
// out (room for (end - start) / 4 * 3 + 3 bytes) or, when out is null, only
// counted. Every byte of the range counts, NUL among them (skipped).
size_t decode_base64_piece(Base64Decoder* decoder, const char* start, const char* end, char* out);
// After the last piece: the bytes of a last group cut short (two or three
// values before any "=", as mailers that leave out the padding send it),
// written to out (room for 2 bytes); their count. The decoder starts over.
size_t finish_base64(Base64Decoder* decoder, char* out);

}  // namespace wrenly
