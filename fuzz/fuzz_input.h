#pragma once
// Shared by the fuzz targets: the input as texts, files and standard input
// made from it, and page output sent to /dev/null or captured, so that a run
// measures the code, not the terminal.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The input as a text (NUL bytes inside it stay).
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

// The input cut at each byte 0x01 into count texts (the last one keeps any
// further 0x01 bytes; missing ones are empty).
inline std::vector<std::string> fuzz_texts(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> texts;
    std::string rest = fuzz_text(data, size);
    while (texts.size() + 1 < count) {
        const size_t cut = rest.find('\x01');
        texts.push_back(rest.substr(0, cut));
        rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
    }
    texts.push_back(rest);
    return texts;
}

// The text up to its first NUL, as the C-string interfaces see it.
inline std::string fuzz_c_text(const std::string& text) { return text.substr(0, text.find('\0')); }

// setenv keeps every value it was ever given, so millions of inputs would
// fill the memory; each name's entry is kept here and replaced instead. The
// new entry goes in while the old one is still readable: putenv finds the
// entry to replace by reading its name, and a freed one would make it add
// another, so the environment (and every getenv) would grow without end.
inline void set_fuzz_environment(const char* name, const std::string& value)
{
    static std::map<std::string, std::unique_ptr<char[]>> entries;
    const std::string text = std::string(name) + "=" + value;
    auto entry = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(entry.get(), text.c_str(), text.size() + 1);
    putenv(entry.get());
    entries[name] = std::move(entry);
}

inline void silence_page_output()
{
    if (!freopen("/dev/null", "w", stdout))
        perror("freopen");
}

// A private directory for the files a target writes (in memory when /dev/shm
// is there), removed with its files when the run ends normally.
inline const std::string& fuzz_scratch_dir()
{
    static const std::string dir = [] {
        std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    static const bool cleanup_registered = [] {
        std::atexit([] {
            const std::string command = "rm -rf '" + fuzz_scratch_dir() + "'";
            if (std::system(command.c_str()) != 0)
                perror("rm");
        });
        return true;
    }();
    static_cast<void>(cleanup_registered);
    return dir;
}

inline std::string fuzz_scratch_path(const char* name) { return fuzz_scratch_dir() + "/" + name; }

// Replaces the file with exactly the bytes given; returns its path.
inline std::string write_scratch_file(const char* name, const std::string& bytes)
{
    const std::string path = fuzz_scratch_path(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        perror(path.c_str());
        std::abort();
    }
    return path;
}

// Makes bytes the process's standard input, read from the start.
inline void set_standard_input(const std::string& bytes)
{
    const std::string path = write_scratch_file("stdin", bytes);
    if (!freopen(path.c_str(), "rb", stdin)) {
        perror("freopen");
        std::abort();
    }
}

// What the code under test writes to standard output while it runs.
template <typename Writer>
std::string captured_output(Writer write)
{
    char* bytes = nullptr;
    size_t length = 0;
    FILE* const page = stdout;
    stdout = open_memstream(&bytes, &length);
    write();
    std::fclose(stdout);
    stdout = page;
    std::string text(bytes, length);
    std::free(bytes);
    return text;
}
