/*
 * Fills the settings of a book in layers and writes them back to the configuration file. Defaults
 * made from the program directory and the book's name come first, then the section shared by all
 * books, then the book's own section, each overriding the one before. The defaults must therefore
 * be set before load_book_settings runs. Loading is driven by tables that pair a key with the
 * field it fills and its limits, and a key that is absent leaves the field as it was. The page
 * widths are derived from the loaded table width in a separate last step.
 */
#include "guestbook/book_settings.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "toolkit/config.h"

namespace brindle {

namespace {

// Chooses the section a row is read from: the shared one or the one that carries the book's name.
enum class Source { config, book };

// value points into the caller's settings and is not owned. The capacity counts characters without
// the terminating zero, as the length test in copy_path shows.
struct TextKey {
    Source source;
    const char* key;
    char* value;
    int capacity;
};

struct FlagKey {
    Source source;
    const char* key;
    bool* flag;
};

// Holds no Source, because the section is passed to read_number_key; this lets one row be read
// from two sections. Both bounds are inclusive.
struct NumberKey {
    const char* key;
    int* number;
    int low;
    int high;
};

// Copies the path, cut to the field; false when it had to be cut.
bool copy_path(char* destination, const std::string& path)
{
    copy_bounded(destination, path.c_str(), kPathCapacity);
    return path.size() <= static_cast<std::size_t>(kPathCapacity);
}

const char* section_of(Source source, const char* book) { return source == Source::config ? kConfigSection : book; }

// An empty value counts as absent, so a book cannot blank out a shared value by leaving its own
// key empty.
void read_text_key(const char* ini_path, const char* book, const TextKey& row)
{
    const char* value = config_get_string(ini_path, section_of(row.source, book), row.key);
    if (value != nullptr && *value != '\0') {
        copy_bounded(row.value, value, row.capacity);
    }
}

// Reads into a local first, so the setting changes only when the key was really read. With
// SecurePost on in the shared section and no such key in the book's, it stays on.
void read_flag_key(const char* ini_path, const char* book, const FlagKey& row)
{
    int flag = 0;
    if (config_get_bool(ini_path, section_of(row.source, book), row.key, &flag)) {
        *row.flag = flag != 0;
    }
}

// A non-empty value is read as decimal and held between the row's bounds.
void read_number_key(const char* ini_path, const char* book, const NumberKey& row)
{
    const char* value = config_get_string(ini_path, book, row.key);
    if (value == nullptr || *value == '\0') {
        return;
    }
    // Text that is no number reads as 0 and is then raised to the lower bound, so RecordsPerPage
    // "abc" becomes 1. The bounds are applied to the long before the cast, so a huge value ends at
    // the upper bound and does not wrap.
    const long number = std::strtol(value, nullptr, 10);
    *row.number = static_cast<int>(number < row.low ? row.low : number > row.high ? row.high : number);
}

// A seed of 0 would make the generator seed itself from the clock, so a
// signature could never be checked.
void read_signature_seed(const char* ini_path, BookSettings* settings)
{
    const char* value = config_get_string(ini_path, kConfigSection, "SignatureSeed");
    const unsigned long seed = value ? std::strtoul(value, nullptr, 10) : 0;
    // A seed too large for unsigned is ignored, not cut: where long has 64 bits, 4294967296 would
    // otherwise turn into the 0 that must be avoided. The seed already in the settings then stays.
    if (seed != 0 && seed <= UINT_MAX) {
        settings->signature_seed = static_cast<unsigned>(seed);
    }
}

}  // namespace

// These three paths do not depend on the book, so they can be set before its name is known.
void set_directory_defaults(BookSettings* settings, const char* program_directory)
{
    const std::string directory = program_directory;
    copy_bounded(settings->temp_path, directory.c_str(), kPathCapacity);
    copy_bounded(settings->keyword_file, (directory + kKeywordFileName).c_str(), kPathCapacity);
    copy_bounded(settings->ip_block_file, (directory + kIpBlockFileName).c_str(), kPathCapacity);
}

bool set_book_defaults(BookSettings* settings, const char* program_directory, const char* book)
{
    // The parts are joined without a separator, so the directory must end in '/': "/srv/book/" and
    // "guests" give "/srv/book/guests.dat".
    const std::string stem = std::string(program_directory) + book;
    const bool data_fits = copy_path(settings->data_file, stem + ".dat");
    const bool log_fits = copy_path(settings->log_file, stem + ".csv");
    const bool style_fits = copy_path(settings->css_file, std::string("/css/") + book + ".css");
    // The copies are made before this line, so a path that had to be cut does not keep the others
    // from being set.
    return data_fits && log_fits && style_fits;
}

// Writes the two file paths out of the settings, so set_directory_defaults must have filled them.
int bootstrap_config_file(const char* ini_path, const BookSettings& settings)
{
    const struct {
        const char* key;
        const char* value;
    } rows[] = {
        {"IPFilter", "127.0.0.1"},
        {"AllowNewBooks", "True"},
        {"SecurePost", "False"},
        {"IPBlockFile", settings.ip_block_file},
        {"KeywordFile", settings.keyword_file},
    };
    int written = 1;
    for (const auto& row : rows) {
        // &= carries on after a failed write and remembers it, so the remaining keys are still
        // tried.
        written &= config_set_string(ini_path, kConfigSection, row.key, row.value);
    }
    return written;
}

// The tables hold pointers into *s and live only for this call. The order of the loops below
// decides which section wins, so the shared rows must stay ahead of the book's.
void load_book_settings(const char* ini_path, const char* book, BookSettings* s)
{
    const TextKey config_texts[] = {
        {Source::config, "IPFilter", s->ip_filter, kTextCapacity},
        {Source::config, "SetupFilter", s->setup_filter, kTextCapacity},
        {Source::config, "SMTPApplication", s->smtp_application, kTextCapacity},
        {Source::config, "SMTPCommand", s->smtp_command, kTextCapacity},
        {Source::config, "SMTPTemplate", s->smtp_template, kPathCapacity},
        {Source::config, "HelpIndex", s->help_index, kPathCapacity},
        {Source::config, "TempPath", s->temp_path, kPathCapacity},
    };
    const FlagKey config_flags[] = {
        {Source::config, "PurgeTempFiles", &s->purge_temp_files},
        {Source::config, "AllowNewBooks", &s->allow_new_books},
        {Source::config, "SecurePost", &s->secure_post},
    };
    // Several rows fill the same fields as the shared table above and so override it. TempPath is
    // missing here, as it is read from the shared section alone.
    const TextKey book_texts[] = {
        {Source::book, "DataFile", s->data_file, kPathCapacity},
        {Source::book, "KeywordFile", s->keyword_file, kPathCapacity},
        {Source::book, "Title", s->title, kTextCapacity},
        {Source::book, "IPBlockFile", s->ip_block_file, kPathCapacity},
        {Source::book, "CSSFile", s->css_file, kPathCapacity},
        {Source::book, "LogFile", s->log_file, kPathCapacity},
        {Source::book, "SMTPApplication", s->smtp_application, kTextCapacity},
        {Source::book, "SMTPCommand", s->smtp_command, kTextCapacity},
        {Source::book, "SMTPTemplate", s->smtp_template, kPathCapacity},
        {Source::book, "IPFilter", s->ip_filter, kTextCapacity},
        {Source::book, "SetupFilter", s->setup_filter, kTextCapacity},
        {Source::book, "HelpIndex", s->help_index, kPathCapacity},
    };
    const FlagKey book_flags[] = {
        {Source::book, "AllowLinks", &s->allow_links}, {Source::book, "AllowHTML", &s->allow_html},
        {Source::book, "Locked", &s->locked},          {Source::book, "SpamFilter", &s->spam_filter},
        {Source::book, "SecurePost", &s->secure_post}, {Source::book, "ShowIPAddress", &s->show_ip_address},
        {Source::book, "SpamTrap", &s->spam_trap},     {Source::book, "Moderate", &s->moderate},
    };
    // RecordsPerPage has a lower bound of 1 because paging moves by it; with 0 a page would show
    // no records and its links would lead nowhere new.
    const NumberKey book_numbers[] = {
        {"RecordsPerPage", &s->records_per_page, 1, kMaxRecordsPerPage},
        {"TableWidth", &s->table_width, 1, kMaxTableWidth},
        {"RecordCount", &s->record_count, 0, INT_MAX},
        {"SMTPAlertLevel", &s->smtp_alert_level, 0, INT_MAX},
        {"MaxLinks", &s->max_links, 0, INT_MAX},
        {"PostsPerAddress", &s->posts_per_address, 0, INT_MAX},
        {"PostWindowMinutes", &s->post_window_minutes, 1, kMaxPostWindowMinutes},
        {"MinSecondsToPost", &s->min_seconds_to_post, 0, kMaxSecondsToPost},
        {"FeedEntries", &s->feed_entries, 1, kMaxFeedEntries},
    };
    for (const TextKey& row : config_texts) {
        read_text_key(ini_path, book, row);
    }
    for (const FlagKey& row : config_flags) {
        read_flag_key(ini_path, book, row);
    }
    read_signature_seed(ini_path, s);
    for (const TextKey& row : book_texts) {
        read_text_key(ini_path, book, row);
    }
    for (const FlagKey& row : book_flags) {
        read_flag_key(ini_path, book, row);
    }
    for (const NumberKey& row : book_numbers) {
        read_number_key(ini_path, book, row);
    }
    const NumberKey timeout = {"SMTPTimeout", &s->smtp_timeout, 1, INT_MAX};
    // Both sections are read through the same row, the book's last, so its own timeout wins.
    read_number_key(ini_path, kConfigSection, timeout);
    read_number_key(ini_path, book, timeout);
    // Since empty values are ignored on reading, "none" is the word that switches the help page
    // off. The test stands after both sections, so it works from either.
    if (strcasecmp(s->help_index, "none") == 0) {
        s->help_index[0] = '\0';
    }
    // Done last, because either the default or the shared section may have supplied the path.
    ensure_trailing_char(s->temp_path, '/');
}

// Unlike the other loaders this one clears the field when the key is absent, so no earlier host
// can linger.
void load_book_host(const char* ini_path, const char* book, BookSettings* settings)
{
    const char* host = config_get_string(ini_path, book, "Host");
    copy_bounded(settings->host, host ? host : "", kTextCapacity);
}

// Reads the count alone, without touching the settings in memory; a missing or empty key gives 0.
int read_record_count(const char* ini_path, const char* book)
{
    int count = 0;
    read_number_key(ini_path, book, {"RecordCount", &count, 0, INT_MAX});
    return count;
}

// Copies the values in force into the book's section, so later changes to a shared value such as
// IPFilter no longer reach a book that holds its own. Locked and RecordCount are not among them;
// book creation writes those itself.
int save_book_settings(const char* ini_path, const char* book, const BookSettings& s)
{
    // The one key written to the shared section; the rest go to the book's.
    int written = config_set_bool(ini_path, kConfigSection, "AllowNewBooks", s.allow_new_books);
    const struct {
        const char* key;
        const char* value;
    } texts[] = {
        {"CSSFile", s.css_file},       {"DataFile", s.data_file}, {"LogFile", s.log_file},
        {"IPBlockFile", s.ip_block_file}, {"KeywordFile", s.keyword_file}, {"HelpIndex", s.help_index},
        {"Title", s.title},            {"IPFilter", s.ip_filter},
    };
    for (const auto& row : texts) {
        written &= config_set_string(ini_path, book, row.key, row.value);
    }
    const struct {
        const char* key;
        bool flag;
    } flags[] = {{"AllowLinks", s.allow_links}, {"AllowHTML", s.allow_html}, {"SpamFilter", s.spam_filter}};
    for (const auto& row : flags) {
        written &= config_set_bool(ini_path, book, row.key, row.flag);
    }
    const struct {
        const char* key;
        int number;
    } numbers[] = {
        {"SMTPAlertLevel", s.smtp_alert_level}, {"TableWidth", s.table_width}, {"RecordsPerPage", s.records_per_page}};
    for (const auto& row : numbers) {
        written &= config_set_int(ini_path, book, row.key, row.number);
    }
    return written;
}

}  // namespace brindle

namespace brindle {

// Must run again whenever table_width changes, as book creation does after it reloads the
// settings.
void set_page_widths(BookRequest* request)
{
    const int width = request->settings.table_width;
    // The cast drops the fraction: a width of 500 gives 45.83 and so 45 columns, with 400 left for
    // the value cells.
    request->text_area_columns = static_cast<int>(width * 0.09166666666666667);
    request->value_width = width - 100;
}

}  // namespace brindle
