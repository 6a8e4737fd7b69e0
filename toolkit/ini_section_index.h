#pragma once
// Where each section of a large settings file starts, kept in a file beside
// it (path + ".index") for the file's stamp, so that a request finds its
// sections without passing over the whole file. Every answer is checked
// against the text itself: a missing, stale or damaged list costs a pass
// over the file, never a wrong value.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

// A table of section heads (offset + 1, 0 for an empty slot) placed by the
// hash of their names, from the file or made from the text.
struct SectionIndex {
    FileMap file;
    std::vector<std::uint32_t> made;
};

enum class IndexAnswer {
    kFound,      // *head is the first section of that name
    kNotListed,  // the list has no such section
    kUnusable,   // there is no list for this text, or it does not fit it
};

// Reads the list kept for the text of ini_path that has stamp; the index
// stays empty (unusable) when there is none for that stamp.
void open_section_index(const char* ini_path, const FileStamp& stamp, SectionIndex* index);

IndexAnswer find_indexed_section(const SectionIndex& index, std::string_view content, std::string_view section,
                                 std::size_t* head);

// Makes the list from the text of ini_path that has stamp, keeps it in
// index and writes it beside the file; a failed write only costs time.
void rebuild_section_index(const char* ini_path, const FileStamp& stamp, std::string_view content,
                           SectionIndex* index);

void close_section_index(SectionIndex* index);
