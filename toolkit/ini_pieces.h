#pragma once
// How the settings reader cuts an INI text: into pieces that end after their
// LF or after 255 characters, as a line reader with a 255-character buffer
// reads them, so that every piece counts as a line of its own; and which
// pieces open a section.

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kIniPieceSize = 255;

// Length of the piece at at (at < content.size()).
std::size_t ini_piece_length(std::string_view content, std::size_t at);

// Whether a piece starts at at.
bool is_ini_piece_start(std::string_view content, std::size_t at);

// Offset of the first piece at or after from that starts with '[', or the
// end; only those can open or end a section.
std::size_t find_ini_bracket_piece(std::string_view content, std::size_t from);

// The name that the piece at at (a piece start) gives its section: the text
// after its '[' up to its first ']' (a NUL ends the line before it), trimmed
// of spaces. False when the piece opens no section.
bool ini_section_name(std::string_view content, std::size_t at, std::string_view* name);

// Whether two section names are the same to the reader: without regard to
// ASCII case.
bool is_same_ini_section(std::string_view name, std::string_view section);

// Whether the piece at at (a piece start) opens a section named section.
bool is_ini_section_head(std::string_view content, std::size_t at, std::string_view section);
