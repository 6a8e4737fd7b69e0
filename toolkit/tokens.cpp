#include "toolkit/tokens.h"

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "toolkit/request.h"
#include "toolkit/text.h"

namespace {

// A linear congruential generator with the classic constants of C library
// rand() implementations, so every build yields the same key stream.
constexpr unsigned int kGeneratorMultiplier = 214013;
constexpr unsigned int kGeneratorIncrement = 2531011;
// Key bytes are next % 255 + 1: never zero, so every byte is changed.
constexpr int kScrambleModulus = 255;
constexpr int kScrambleOffset = 1;

const char kHexDigits[] = "0123456789ABCDEF";

unsigned int g_generator_state = 1;
char g_random_text[kRandomTextCapacity + 1];
char g_byte_hex[3];
HeapString g_hex_text = nullptr;
HeapString g_hex_bytes = nullptr;
HeapString g_decoded = nullptr;

char random_char(int kind)
{
    switch (kind) {
    case 1: return static_cast<char>('a' + random_below(26));
    case 2: return static_cast<char>('A' + random_below(26));
    case 3: return static_cast<char>('0' + random_below(10));
    default: {
        const char first = random_below(2) ? 'A' : 'a';
        return static_cast<char>(first + random_below(26));
    }
    }
}

const char* encode_into(HeapString* slot, const unsigned char* bytes, int length)
{
    heap_string_free(slot);
    if (heap_string_alloc(slot, static_cast<size_t>(length) * 2) == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < length; ++i) {
        (*slot)[2 * i] = kHexDigits[bytes[i] >> 4];
        (*slot)[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return *slot;
}

}  // namespace

void seed_random(unsigned int seed)
{
    g_generator_state = seed != 0 ? seed : static_cast<unsigned int>(platform_system_time().millisecond);
}

int next_random()
{
    g_generator_state = g_generator_state * kGeneratorMultiplier + kGeneratorIncrement;
    return static_cast<int>((g_generator_state >> 16) & 0x7FFF);
}

int random_range(int low, int high)
{
    return high > low ? low + next_random() % (high - low) : low;
}

int random_below(int n)
{
    return n == 0 ? next_random() : next_random() % n;
}

const char* random_text(int length, int kind)
{
    seed_random(0);
    return fill_random_text(g_random_text, length, kind);
}

char* fill_random_text(char* destination, int length, int kind)
{
    if (length < 0 || length > kRandomTextCapacity) {
        return destination;
    }
    for (int i = 0; i < length; ++i) {
        destination[i] = random_char(kind);
    }
    destination[length] = '\0';
    return destination;
}

int char_sum(const char* text)
{
    int sum = 0;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        sum += static_cast<signed char>(*c);
    }
    return sum;
}

char* scramble_text(char* bytes, int length)
{
    if (bytes == nullptr || length < 0) {
        return bytes;
    }
    for (int i = 0; i < length; ++i) {
        const int key = next_random() % kScrambleModulus + kScrambleOffset;
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ key);
    }
    bytes[length] = '\0';
    return bytes;
}

const char* byte_to_hex(int byte)
{
    g_byte_hex[0] = kHexDigits[(byte >> 4) & 0x0F];
    g_byte_hex[1] = kHexDigits[byte & 0x0F];
    g_byte_hex[2] = '\0';
    return g_byte_hex;
}

const char* hex_encode_text(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return nullptr;
    }
    return encode_into(&g_hex_text, reinterpret_cast<const unsigned char*>(text),
                       static_cast<int>(std::strlen(text)));
}

const char* hex_encode_bytes(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return nullptr;
    }
    return encode_into(&g_hex_bytes, reinterpret_cast<const unsigned char*>(bytes), length);
}

char* hex_decode_text(const char* text)
{
    if (text == nullptr || std::strlen(text) < 2) {
        return nullptr;
    }
    const size_t count = std::strlen(text) / 2;
    heap_string_free(&g_decoded);
    if (heap_string_alloc(&g_decoded, count) == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
        g_decoded[i] = static_cast<char>(hex_pair_value(text + 2 * i));
    }
    return g_decoded;
}
