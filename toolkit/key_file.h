#pragma once
// A program's secret key: kKeyFileSize random bytes in a file beside the
// program (mode 0600), made on first use. Requests that race to make it all
// end up with the key that reached the file first.

#include <cstddef>
#include <string>

inline constexpr std::size_t kKeyFileSize = 32;

// Reads the key at path into key; when there is no file yet, makes a new
// key from libsodium's random source, stores it through a private temporary
// file linked into place (nobody ever sees a half-written key) and reads
// back whatever key the file then holds. False, key unspecified, when the
// path is empty, libsodium cannot start, or no complete key can be read (a
// file of another size counts as no key).
[[nodiscard]] bool load_or_create_key(const char* path, unsigned char (&key)[kKeyFileSize]);

// 16 lowercase hexadecimal digits from libsodium's random source, for the
// names of temporary files that racing requests must never share (names
// drawn from the clock collide between requests started in the same
// millisecond). Empty when libsodium cannot start.
std::string random_name_suffix();
