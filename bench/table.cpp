/*
 * Reduces repeated measurements to medians, turns numbers into cell text with units, and prints
 * the finished rows as an aligned table. Callers format each figure first, so print_table handles
 * text alone. It makes two passes, one to find the column widths and one to print, with the header
 * as an ordinary first row in both.
 */
#include "bench/table.h"

#include <algorithm>
#include <array>
#include <cstdio>

Row failed_row(const std::string& work, const std::string& what) { return Row{work, "failed: " + what, "", "", "", ""}; }

double median(std::vector<double> values)
{
    // Without this check the even branch would read values[-1]. An even count averages the middle
    // two: 1, 2, 4, 9 gives 3.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

namespace {

std::string format(const char* pattern, double value)
{
    char text[64];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

constexpr size_t kColumns = 6;

std::array<const std::string*, kColumns> cells(const Row& row)
{
    // The pointers lead into row, which must outlive the array.
    return {&row.work, &row.project, &row.anchor, &row.ratio, &row.peak, &row.goal};
}

// Characters, not bytes: the texts hold UTF-8 signs such as the multiplication sign.
size_t display_width(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "×", two bytes
    // long, has width 1.
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace

std::string format_ms(double seconds)
{
    // 0.0123 s gives "12.3 ms" and 0.25 s gives "250 ms".
    return seconds < 0.1 ? format("%.1f ms", seconds * 1000) : format("%.0f ms", seconds * 1000);
}

std::string format_mb(double kib) { return format("%.1f MB", kib * 1024 / 1e6); }

std::string format_rate(double per_second, const char* unit) { return format("%.0f ", per_second) + unit; }

std::string format_ratio(double ratio) { return format("%.2f", ratio); }

std::string grouped(long number)
{
    std::string digits = std::to_string(number);
    // Working from the right keeps the positions still to come valid: 1234567 is split at 4, then
    // at 1, giving "1 234 567". The limit of 1 for negative numbers prevents a space straight
    // after the sign.
    for (int at = static_cast<int>(digits.size()) - 3; at > (number < 0 ? 1 : 0); at -= 3)
        digits.insert(static_cast<size_t>(at), " ");
    return digits;
}

void print_table(const std::vector<Row>& rows)
{
    std::vector<Row> all{Row{"Work", "Project", "Anchor", "Ratio", "Peak memory", "Goal"}};
    all.insert(all.end(), rows.begin(), rows.end());
    size_t widths[kColumns] = {};
    for (const Row& row : all) {
        const auto texts = cells(row);
        for (size_t i = 0; i < kColumns; ++i)
            widths[i] = std::max(widths[i], display_width(*texts[i]));
    }
    for (size_t r = 0; r < all.size(); ++r) {
        const auto texts = cells(all[r]);
        std::string line = "|";
        for (size_t i = 0; i < kColumns; ++i)
            line += " " + *texts[i] + std::string(widths[i] - display_width(*texts[i]), ' ') + " |";
        printf("%s\n", line.c_str());
        if (r == 0) {
            line = "|";
            // The extra 2 covers the space on either side of each cell.
            for (size_t width : widths)
                line += std::string(width + 2, '-') + "|";
            printf("%s\n", line.c_str());
        }
    }
    fflush(stdout);
}
