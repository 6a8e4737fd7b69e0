// Stored records as the book page and the administration page draw them: a
// data file of any bytes (a short last record, fields without terminators)
// read record by record and through the page's range reader. The tables
// must stay whole and free of anything a visitor's bytes could inject.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "fuzz/html_check.h"
#include "guestbook/book_page.h"
#include "guestbook/data_file.h"

namespace {

// Two records show every case (a whole one, one cut short, and one past the
// end); more only repeat them at the cost of speed.
constexpr size_t kLargestFile = 2 * brindle::kRecordSize;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz_text(data, std::min(size, kLargestFile));
    const std::string path = write_scratch_file("book.dat", bytes);
    const int records = static_cast<int>(bytes.size() / brindle::kRecordSize) + 1;
    // The input's length picks the layout, so that every record is drawn
    // once, not once per layout, and the inputs keep their record offsets.
    const brindle::RecordLayout layout{600, 500, size % 2 == 0, size % 4 < 2, size % 8 < 4};
    FILE* file = std::fopen(path.c_str(), "rb");
    // Record 0 is read as record 1, so drawing it again shows nothing new;
    // the last record is drawn by the page's range reader.
    for (int n = 1; n < records; ++n) {
        const std::string page = captured_output([&] { brindle::render_record(file, layout, n); });
        html_check::require_safe(page, "record table");
    }
    std::fclose(file);
    const std::string range =
        captured_output([&] { brindle::render_record_range(path.c_str(), layout, 1, records, records); });
    html_check::require_safe(range, "record range");
    brindle::GuestbookRecord record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    brindle::RecordText text;
    brindle::read_record_text(record, &text);
    brindle::parse_record_date(text.date);
    return 0;
}
