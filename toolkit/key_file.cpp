/*
 * Loads a secret key from disk, creating it on first use, and supplies random suffixes for
 * temporary names. Loading reads, then creates if that failed, then reads again. Creation reports
 * nothing, so the second read alone decides the result.
 */
#include "toolkit/key_file.h"

#include <cstdio>
#include <sodium.h>
#include <string>

#include "toolkit/files.h"

namespace {

bool read_key_file(const char* path, unsigned char (&key)[kKeyFileSize])
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    // The extra read must hit end of file, so a 33-byte file is rejected just as a 31-byte one is.
    unsigned char spare;
    const bool complete = std::fread(key, 1, kKeyFileSize, file) == kKeyFileSize && std::fread(&spare, 1, 1, file) == 0;
    std::fclose(file);
    return complete;
}

// Writes a new key into a private file beside the key file and links it
// into place, which fails when another request got there first; the loser
// then reads the winner's key.
void create_key_file(const char* path)
{
    const std::string temp = std::string(path) + "." + random_name_suffix() + ".tmp";
    std::FILE* file = create_private_file(temp.c_str());
    if (file == nullptr) {
        return;
    }
    unsigned char key[kKeyFileSize];
    randombytes_buf(key, sizeof key);
    const bool written = std::fwrite(key, 1, sizeof key, file) == sizeof key;
    sodium_memzero(key, sizeof key);
    const bool closed = std::fclose(file) == 0;
    // The close result counts too, because buffered bytes may reach the disk only then.
    if (written && closed) {
        link_file(temp.c_str(), path);
    }
    delete_file(temp.c_str());
}

}  // namespace

bool load_or_create_key(const char* path, unsigned char (&key)[kKeyFileSize])
{
    if (path == nullptr || *path == '\0' || sodium_init() < 0) {
        return false;
    }
    if (read_key_file(path, key)) {
        return true;
    }
    create_key_file(path);
    return read_key_file(path, key);
}

std::string random_name_suffix()
{
    if (sodium_init() < 0) {
        return std::string();
    }
    unsigned char random_bytes[8];
    // 8 bytes give 16 digits, plus one place for the terminating NUL: 17.
    char suffix[2 * sizeof random_bytes + 1];
    randombytes_buf(random_bytes, sizeof random_bytes);
    sodium_bin2hex(suffix, sizeof suffix, random_bytes, sizeof random_bytes);
    return suffix;
}
