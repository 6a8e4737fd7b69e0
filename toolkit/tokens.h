#pragma once
// Random numbers and random names, the generator-keyed byte scrambler and
// hexadecimal encoding: the parts of an opaque token.
//
// The generator is the toolkit's own deterministic one (values 0 to 32767),
// process-wide: seeding it for one purpose reseeds it for every later use in
// the same process. It is no source of secrets; keys and nonces come from
// libsodium.
//
// Token encoding: seed_random(char_sum(shared text)), scramble_text over the
// whole length, hex_encode_bytes over that length. Decoding: seed the same
// way, hex_decode_text, scramble_text over half the hexadecimal length.
// A seed text whose char_sum is 0 (an empty one) seeds from the clock, so its
// token cannot be read back: callers seed with a non-empty text.

inline constexpr int kRandomTextCapacity = 256;

// Seeds the generator; 0 seeds it with the millisecond (0-999) of the clock.
void seed_random(unsigned int seed);
// The generator's next number, 0 to 32767.
int next_random();
// low + next % (high - low); high is never returned. low when high <= low.
int random_range(int low, int high);
// next % n; the plain next number for n = 0.
int random_below(int n);

// Reseeds with seed_random(0), then fills a shared 257-byte buffer (replaced
// by the next call) with length random characters and a terminator: kind 1
// a-z, kind 2 A-Z, kind 3 0-9, any other kind letters of random case. A
// length below 0 or above 256 returns the buffer as it was.
const char* random_text(int length, int kind);
// As random_text, but draws from the generator as it is now seeded and
// writes into destination, which must hold length + 1 bytes (length 0-256;
// other lengths write nothing). Returns destination.
char* fill_random_text(char* destination, int length, int kind);

// Sum of the character codes as signed bytes; 0 for null.
int char_sum(const char* text);

// XORs each of the length bytes in place with a key byte (1-255) drawn from
// the generator as currently seeded, then stores a zero after the last byte
// (the buffer holds length + 1 bytes). The same seed and a second call give
// the plain bytes back; zero bytes in between are kept like any other.
// Returns bytes.
char* scramble_text(char* bytes, int length);

// Two uppercase digits in a shared 3-byte buffer.
const char* byte_to_hex(int byte);
// Two digits per byte of text up to its terminator, in a heap buffer owned
// by the operation (freed by its next call). Null for null or empty text or
// when memory runs out.
const char* hex_encode_text(const char* text);
// Two digits for each of exactly length bytes, zero bytes included, in the
// operation's own heap buffer (freed by its next call). Null for null bytes,
// length <= 0 or no memory.
const char* hex_encode_bytes(const char* bytes, int length);
// Bytes from digit pairs (a non-hexadecimal character counts as 0): length/2
// bytes and a terminator, in a heap buffer owned by the operation (freed by
// its next call); the caller may change the bytes in place (for
// scramble_text) but never frees them. Null for null text, one shorter than
// two characters, or no memory.
char* hex_decode_text(const char* text);
