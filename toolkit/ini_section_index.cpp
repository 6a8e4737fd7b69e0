/*
 * Finds the head of an INI section through a hash table of text offsets instead of a search
 * through the text. open_section_index maps the table from a file beside the INI file if its stamp
 * fits; find_indexed_section probes it and checks each entry it meets against the text. After
 * kUnusable a caller can use rebuild_section_index, which makes the table from the text, keeps it
 * in memory and writes it out for later opens. A table in memory takes precedence over a mapped
 * one, and close_section_index drops both.
 */
#include "toolkit/ini_section_index.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "toolkit/ini_pieces.h"
#include "toolkit/text.h"

namespace {

constexpr char kMagic[8] = {'I', 'N', 'I', 'I', 'N', 'D', 'X', '1'};
constexpr std::uint32_t kFewestSlots = 16;

// The file: the magic, the stamp of the text it lists, the slot count (a
// power of two) and four bytes of padding, then the slots.
struct IndexHeader {
    char magic[8];
    FileStamp stamp;
    std::uint32_t slot_count;
    std::uint32_t padding;
};

std::string index_path(const char* ini_path) { return std::string(ini_path) + ".index"; }

// FNV-1a of the name with ASCII letters folded, as the reader compares them.
std::uint32_t name_hash(std::string_view name)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        // Names that is_same_ini_section treats as equal must hash alike, or a lookup for "MAIN"
        // would start at another slot than the one chosen for "Main" and could miss it.
        hash = (hash ^ static_cast<std::uint32_t>(upper_ascii(static_cast<unsigned char>(c)))) * 16777619u;
    }
    return hash;
}

const IndexHeader* file_header(const SectionIndex& index)
{
    return reinterpret_cast<const IndexHeader*>(index.file.data);
}

std::uint32_t slot_count(const SectionIndex& index)
{
    if (!index.made.empty()) {
        return static_cast<std::uint32_t>(index.made.size());
    }
    // A count of 0 means there is no table at all; callers must test for it before they use slots
    // or mask with count - 1.
    return index.file.data != nullptr ? file_header(index)->slot_count : 0;
}

const std::uint32_t* slots(const SectionIndex& index)
{
    if (!index.made.empty()) {
        return index.made.data();
    }
    return reinterpret_cast<const std::uint32_t*>(index.file.data + sizeof(IndexHeader));
}

bool fits_stamp(const FileMap& file, const FileStamp& stamp)
{
    if (file.size < sizeof(IndexHeader)) {
        return false;
    }
    IndexHeader header;
    std::memcpy(&header, file.data, sizeof header);
    const std::uint32_t count = header.slot_count;
    // The count must be a power of two because probing wraps with count - 1 as a mask, and the
    // exact size keeps every slot inside the map. With 16 slots the file is the header plus 64
    // bytes.
    return std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.stamp == stamp && count != 0 &&
           (count & (count - 1)) == 0 && file.size == sizeof header + static_cast<size_t>(count) * sizeof(std::uint32_t);
}

// The section heads of the text, the first of each name only.
std::vector<std::uint32_t> made_slots(std::string_view content)
{
    std::vector<std::pair<size_t, std::string_view>> heads;
    for (size_t at = find_ini_bracket_piece(content, 0); at < content.size();
         at = find_ini_bracket_piece(content, at + 1)) {
        std::string_view name;
        if (ini_section_name(content, at, &name)) {
            heads.emplace_back(at, name);
        }
    }
    std::uint32_t count = kFewestSlots;
    // At most half the slots get filled: 8 heads fit in 16 slots, 9 need 32. The empty ones end
    // the probing below and keep it short.
    while (count < 2 * heads.size()) {
        count *= 2;
    }
    // A slot holds the offset of a head plus one, so that 0 can mean empty even though a head may
    // stand at offset 0.
    std::vector<std::uint32_t> table(count, 0);
    for (const auto& [at, name] : heads) {
        std::uint32_t slot = name_hash(name) & (count - 1);
        // Probing stops at an empty slot or at one with the same name. Heads come in text order,
        // so a later section of the same name finds the first one there and is dropped.
        while (table[slot] != 0 && !is_ini_section_head(content, table[slot] - 1, name)) {
            slot = (slot + 1) & (count - 1);
        }
        if (table[slot] == 0) {
            table[slot] = static_cast<std::uint32_t>(at + 1);
        }
    }
    return table;
}

void write_index_file(const char* ini_path, const FileStamp& stamp, const std::vector<std::uint32_t>& table)
{
    // The braces set all fields to zero, so the padding written to the file has a fixed value.
    IndexHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.stamp = stamp;
    header.slot_count = static_cast<std::uint32_t>(table.size());
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(table.data()), table.size() * sizeof(std::uint32_t));
    platform_replace_file(index_path(ini_path).c_str(), bytes.data(), bytes.size(), false);
}

}  // namespace

void open_section_index(const char* ini_path, const FileStamp& stamp, SectionIndex* index)
{
    close_section_index(index);
    FILE* file = std::fopen(index_path(ini_path).c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    FileStamp index_stamp;
    platform_map_open_file_for_reading(file, sizeof(IndexHeader), &index->file, &index_stamp);
    std::fclose(file);
    // A file that could not be mapped, is too short or belongs to another state of the text is let
    // go here, which leaves the index empty and makes lookups answer kUnusable.
    if (!fits_stamp(index->file, stamp)) {
        platform_unmap_file(&index->file);
    }
}

IndexAnswer find_indexed_section(const SectionIndex& index, std::string_view content, std::string_view section,
                                 size_t* head)
{
    const std::uint32_t count = slot_count(index);
    if (count == 0) {
        return IndexAnswer::kUnusable;
    }
    const std::uint32_t* table = slots(index);
    std::uint32_t slot = name_hash(section) & (count - 1);
    // The probe count ends the search after one full round, since a table read from a file may
    // have no empty slot.
    for (std::uint32_t probes = 0; probes < count; ++probes, slot = (slot + 1) & (count - 1)) {
        // made_slots fills the first free slot on a name's probe path, so an empty slot here shows
        // that the name is not in the table.
        if (table[slot] == 0) {
            return IndexAnswer::kNotListed;
        }
        const size_t at = table[slot] - 1;
        std::string_view name;
        // The stamp alone is not relied on: an entry that points past the text, into the middle of
        // a piece or at something other than a head discredits the whole table, not just this
        // entry.
        if (at >= content.size() || !is_ini_piece_start(content, at) || !ini_section_name(content, at, &name)) {
            return IndexAnswer::kUnusable;
        }
        if (is_same_ini_section(name, section)) {
            *head = at;
            return IndexAnswer::kFound;
        }
    }
    return IndexAnswer::kUnusable;
}

void rebuild_section_index(const char* ini_path, const FileStamp& stamp, std::string_view content,
                           SectionIndex* index)
{
    close_section_index(index);
    // Offsets are stored plus one in 32 bits, so a larger text could not be listed. The index then
    // stays empty and lookups answer kUnusable.
    if (content.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    index->made = made_slots(content);
    // The result of the write is not looked at: the table in memory serves this index even when no
    // file could be written.
    write_index_file(ini_path, stamp, index->made);
}

void close_section_index(SectionIndex* index)
{
    platform_unmap_file(&index->file);
    index->made.clear();
}
