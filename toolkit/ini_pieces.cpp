/*
 * Finds line pieces and section heads in INI text by offset and without copying, so the names it
 * hands out are views that live only as long as the content. The cuts in a long line are counted
 * from the start of that line, which lets is_ini_piece_start judge an offset without walking the
 * text from its beginning. It must agree with ini_piece_length on where those cuts fall.
 */
#include "toolkit/ini_pieces.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

size_t ini_piece_length(std::string_view content, size_t at)
{
    const size_t left = std::min(content.size() - at, kIniPieceSize);
    const void* newline = std::memchr(content.data() + at, '\n', left);
    // The 1 takes the LF into the piece, so adding the length to at gives the start of the next
    // piece.
    return newline == nullptr ? left : static_cast<size_t>(static_cast<const char*>(newline) - content.data()) - at + 1;
}

bool is_ini_piece_start(std::string_view content, size_t at)
{
    if (at == 0 || content[at - 1] == '\n') {
        return true;
    }
    const size_t newline = content.rfind('\n', at - 1);
    const size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    // In a line that starts at offset 100, pieces start at 100, 355 and 610, as far as the line
    // reaches.
    return (at - line_start) % kIniPieceSize == 0;
}

size_t find_ini_bracket_piece(std::string_view content, size_t from)
{
    for (size_t at = content.find('[', from); at != std::string_view::npos; at = content.find('[', at + 1)) {
        if (is_ini_piece_start(content, at)) {
            return at;
        }
    }
    return content.size();
}

bool ini_section_name(std::string_view content, size_t at, std::string_view* name)
{
    const std::string_view piece = content.substr(at, ini_piece_length(content, at));
    size_t close = 1;
    while (close < piece.size() && piece[close] != ']' && piece[close] != '\0') {
        ++close;
    }
    // A bracket that closes beyond this piece does not count, and "[]" is refused because close is
    // 1. "[ ]" passes and gives an empty name after trimming.
    if (piece.empty() || piece[0] != '[' || close == piece.size() || piece[close] != ']' || close < 2) {
        return false;
    }
    std::string_view text = piece.substr(1, close - 1);
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    *name = text;
    return true;
}

bool is_same_ini_section(std::string_view name, std::string_view section)
{
    return name.size() == section.size() && strncasecmp(name.data(), section.data(), name.size()) == 0;
}

bool is_ini_section_head(std::string_view content, size_t at, std::string_view section)
{
    std::string_view name;
    return ini_section_name(content, at, &name) && is_same_ini_section(name, section);
}
