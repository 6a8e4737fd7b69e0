#pragma once
// Shared by the fuzz targets: the input as texts, and page output sent to
// /dev/null so that a run measures the code, not the terminal.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The input as a NUL-terminated text (NUL bytes inside it stay).
inline std::string fuzz_text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at its first byte 0x01 into two texts
// (the second empty when there is none).
inline std::pair<std::string, std::string> fuzz_two_texts(const uint8_t* data, size_t size)
{
    const std::string text = fuzz_text(data, size);
    const size_t cut = text.find('\x01');
    if (cut == std::string::npos)
        return {text, ""};
    return {text.substr(0, cut), text.substr(cut + 1)};
}

inline void silence_page_output()
{
    if (!freopen("/dev/null", "w", stdout))
        perror("freopen");
}
