#include "guestbook/entry_binding.h"

#include <cstdio>
#include <sodium.h>

#include "guestbook/data_file.h"
#include "toolkit/request.h"

namespace brindle {

namespace {

constexpr size_t kHashBytes = 8;

std::string digits_of(const char* field, size_t size)
{
    std::string digits;
    for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
        if (field[i] >= '0' && field[i] <= '9') {
            digits += field[i];
        }
    }
    return digits;
}

}  // namespace

std::string entry_stamp(const char* data_file, int n)
{
    std::FILE* file = n >= 1 ? std::fopen(data_file, "rb") : nullptr;
    GuestbookRecord record;
    const bool read = file != nullptr && read_record(file, n, &record);
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!read) {
        return "";
    }
    unsigned char hash[kHashBytes];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(&record), sizeof record, nullptr, 0);
    char hex[2 * kHashBytes + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return digits_of(record.date, sizeof record.date) + digits_of(record.time, sizeof record.time) + "." + hex;
}

std::string entry_query_item(const char* data_file, int n) { return "&entry=" + entry_stamp(data_file, n); }

bool is_same_entry(const char* data_file, int n)
{
    const char* given = query_field_value("entry");
    const std::string stamp = entry_stamp(data_file, n);
    return given != nullptr && !stamp.empty() && stamp == given;
}

}  // namespace brindle
