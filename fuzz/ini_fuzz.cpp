// The INI reader on any file, and the writer against it: what is written
// reads back, a deleted key or section reads as missing, and every other
// key reads as it did. A write the writer refuses leaves the file as it
// was. The input is the file, then section, key and value, cut at 0x01.
#include <cstring>
#include <map>
#include <strings.h>

#include "fuzz/fuzz_input.h"
#include "platform/file_system.h"
#include "toolkit/config.h"

namespace {

// The reader reads lines in pieces of this many characters: a longer line
// continues as a new line, which the format cannot hold as one line.
constexpr size_t kLinePiece = 255;

constexpr const char* kOtherSections[] = {"Config", "x"};
constexpr const char* kOtherKeys[] = {"IPFilter", "k"};

using Reads = std::map<std::pair<std::string, std::string>, std::string>;

bool fits_reader(const std::string& file)
{
    if (file.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = file.find('\n', start);
        if (end == std::string::npos)
            end = file.size();
        if (end - start > kLinePiece)
            return false;
        start = end + 1;
    }
    return true;
}

// How many section headers of the name the file holds (the reader's rule).
int header_count(const std::string& file, const std::string& section)
{
    int count = 0;
    size_t start = 0;
    while (start < file.size()) {
        size_t end = file.find('\n', start);
        if (end == std::string::npos)
            end = file.size();
        const std::string line = file.substr(start, end - start);
        const size_t close = line.find(']');
        if (!line.empty() && line[0] == '[' && close != std::string::npos && close > 1) {
            std::string name = line.substr(1, close - 1);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            count += strcasecmp(name.c_str(), section.c_str()) == 0;
        }
        start = end + 1;
    }
    return count;
}

std::string read_text(const std::string& path, const std::string& section, const std::string& key)
{
    const char* value = config_get_string(path.c_str(), section.c_str(), key.c_str());
    return value ? "=" + std::string(value) : "(missing)";
}

Reads read_all(const std::string& path, const std::string& section, const std::string& key)
{
    Reads reads;
    std::vector<std::string> sections(std::begin(kOtherSections), std::end(kOtherSections));
    sections.push_back(section);
    std::vector<std::string> keys(std::begin(kOtherKeys), std::end(kOtherKeys));
    keys.push_back(key);
    for (const std::string& s : sections)
        for (const std::string& k : keys)
            reads[{s, k}] = read_text(path, s, k);
    return reads;
}

std::string file_content(const std::string& path)
{
    std::string content;
    static_cast<void>(platform_read_file(path.c_str(), &content));
    return content;
}

void fail(const char* what, const std::string& section, const std::string& key)
{
    std::fprintf(stderr, "%s: [%s] %s\n", what, section.c_str(), key.c_str());
    std::abort();
}

// Every read but the changed ones (section, and key unless the whole
// section changed) gives what it gave before.
void require_unchanged(const Reads& before, const Reads& after, const std::string& section, const std::string* key)
{
    for (const auto& [where, value] : before) {
        const bool changed = strcasecmp(where.first.c_str(), section.c_str()) == 0 &&
                             (key == nullptr || strcasecmp(where.second.c_str(), key->c_str()) == 0);
        if (!changed && after.at(where) != value)
            fail("another key changed", where.first, where.second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> texts = fuzz_texts(data, size, 4);
    const std::string section = fuzz_c_text(texts[1]);
    const std::string key = fuzz_c_text(texts[2]);
    const std::string value = fuzz_c_text(texts[3]);
    const std::string path = write_scratch_file("Test.ini", texts[0]);
    int flag = 0;
    config_get_bool(path.c_str(), section.c_str(), key.c_str(), &flag);
    if (!fits_reader(texts[0]) || section.empty() || key.empty() || value.empty())
        return 0;

    const Reads before = read_all(path, section, key);
    if (config_set_string(path.c_str(), section.c_str(), key.c_str(), value.c_str()) != 1) {
        if (file_content(path) != texts[0])
            fail("a refused write changed the file", section, key);
        return 0;
    }
    const Reads written = read_all(path, section, key);
    // The reader cuts a value at ';', trims the spaces that end it and reads
    // one line piece.
    if (value.find(';') == std::string::npos && value.back() != ' ' &&
        key.size() + 1 + value.size() < kLinePiece && written.at({section, key}) != "=" + value)
        fail("the written value does not read back", section, key);
    require_unchanged(before, written, section, &key);

    if (config_set_string(path.c_str(), section.c_str(), key.c_str(), "") != 1)
        fail("the deletion of a key failed", section, key);
    const Reads deleted = read_all(path, section, key);
    if (deleted.at({section, key}) != "(missing)")
        fail("a deleted key reads", section, key);
    require_unchanged(written, deleted, section, &key);

    const bool single_section = header_count(file_content(path), section) <= 1;
    if (config_set_string(path.c_str(), section.c_str(), "", "") != 1)
        fail("the deletion of a section failed", section, key);
    const Reads gone = read_all(path, section, key);
    for (const auto& [where, read] : gone)
        if (single_section && strcasecmp(where.first.c_str(), section.c_str()) == 0 && read != "(missing)")
            fail("a key of a deleted section reads", where.first, where.second);
    require_unchanged(deleted, gone, section, nullptr);
    return 0;
}
