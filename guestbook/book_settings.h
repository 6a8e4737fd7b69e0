#pragma once
// Brindle's settings in force for one request, read from Brindle.ini (the
// Config section, then the book's own section), the first-run defaults and
// the settings writer of the setup form and of book creation.

#include "toolkit/text.h"

namespace brindle {

inline constexpr char kProductWord[] = "Brindle";
inline constexpr char kProductVersion[] = "Brindle v1.10";
inline constexpr char kProductNotice[] = " - a small CGI guestbook";
inline constexpr char kWebsiteUrl[] = "https://www.brindle.example/";
inline constexpr char kConfigSection[] = "Config";
inline constexpr char kIniFileName[] = "Brindle.ini";
inline constexpr char kMainLogFileName[] = "Brindle.csv";
inline constexpr char kKeywordFileName[] = "Brindle-keywords.txt";
inline constexpr char kIpBlockFileName[] = "Brindle-ipblock.txt";

// Upper bounds applied when the numbers are read.
inline constexpr int kMaxRecordsPerPage = 100;
inline constexpr int kMaxTableWidth = 975;
inline constexpr int kMaxFeedEntries = 100;
// A form token lasts a day, so a longer wait could never pass.
inline constexpr int kMaxSecondsToPost = 86400;
inline constexpr int kMaxPostWindowMinutes = 1440;

// Seconds the alert command may run (Config or book key SMTPTimeout).
inline constexpr int kDefaultSmtpTimeout = 30;

// Seed of the SecurePost form signature (Config key SignatureSeed).
inline constexpr unsigned kDefaultSignatureSeed = 1297843522u;

struct BookSettings {
    char ip_filter[kTextCapacity + 1] = "127.0.0.1";
    char setup_filter[kTextCapacity + 1] = "";
    char smtp_application[kTextCapacity + 1] = "";
    char smtp_command[kTextCapacity + 1] = "";
    char smtp_template[kPathCapacity + 1] = "";
    int smtp_timeout = kDefaultSmtpTimeout;  // seconds the alert command may run
    char help_index[kPathCapacity + 1] = "";
    char temp_path[kPathCapacity + 1] = "";  // ends with '/'
    bool purge_temp_files = true;
    bool allow_new_books = true;
    bool secure_post = false;
    unsigned signature_seed = kDefaultSignatureSeed;
    char data_file[kPathCapacity + 1] = "";
    char keyword_file[kPathCapacity + 1] = "";
    char title[kTextCapacity + 1] = "Brindle Guestbook";
    char ip_block_file[kPathCapacity + 1] = "";
    char css_file[kPathCapacity + 1] = "";
    char log_file[kPathCapacity + 1] = "";
    bool allow_links = true;
    bool allow_html = false;
    bool locked = false;
    bool spam_filter = true;
    int records_per_page = 10;
    int table_width = 600;
    int record_count = 0;
    int smtp_alert_level = 0;
    char host[kTextCapacity + 1] = "";
    // Book keys that are read but never written.
    bool show_ip_address = true;
    int max_links = 3;
    int posts_per_address = 5;
    int post_window_minutes = 10;
    bool spam_trap = true;  // honeypot field and form time token
    int min_seconds_to_post = 3;
    int feed_entries = 20;
    bool moderate = false;
};

// Sets the path defaults that depend on the program directory (ending with
// '/'): TempPath, KeywordFile, IPBlockFile.
void set_directory_defaults(BookSettings* settings, const char* program_directory);

// Sets the defaults that depend on the book name: DataFile and LogFile in
// the program directory, CSSFile "/css/<book>.css". False when one of them
// does not fit its field: cut, it would name another file.
bool set_book_defaults(BookSettings* settings, const char* program_directory, const char* book);

// Writes the Config defaults of a first run: IPFilter, AllowNewBooks,
// SecurePost, IPBlockFile and KeywordFile (the paths of settings). Returns 1
// when every key was written, else 0.
int bootstrap_config_file(const char* ini_path, const BookSettings& settings);

// Overrides the fields from the Config section and then from the book's
// section, in the order and with the limits of the settings table. Host is
// not read here (load_book_host). Text values that are absent or empty keep
// the current value; HelpIndex "none" (any case) reads as empty; TempPath
// gets a trailing '/'. SignatureSeed (Config) is read as a decimal number;
// 0 and text that is not a number keep the default. SMTPTimeout (Config,
// then book; never written) is read as decimal seconds, at least 1. The
// book keys ShowIPAddress, MaxLinks, PostsPerAddress, PostWindowMinutes,
// SpamTrap, MinSecondsToPost, FeedEntries and Moderate are never written.
void load_book_settings(const char* ini_path, const char* book, BookSettings* settings);

// Reads Host from the book's section into settings->host (empty when absent).
void load_book_host(const char* ini_path, const char* book, BookSettings* settings);

// RecordCount of the book's section as read now: 0 when absent, empty or
// negative.
int read_record_count(const char* ini_path, const char* book);

// Writes AllowNewBooks to Config, then in the book's section CSSFile,
// DataFile, LogFile, IPBlockFile, KeywordFile, HelpIndex, Title, IPFilter
// (an empty value removes the key), AllowLinks, AllowHTML, SpamFilter,
// SMTPAlertLevel, TableWidth and RecordsPerPage. Returns 1 when every key
// was written, else 0.
int save_book_settings(const char* ini_path, const char* book, const BookSettings& settings);

}  // namespace brindle

namespace brindle {

// Everything one request works with: the settings and the values taken from
// the environment and the query.
struct BookRequest {
    BookSettings settings;
    char program_directory[kPathCapacity + 1] = "";  // ends with '/'
    char ini_path[kPathCapacity + 1] = "";
    char book[kTextCapacity + 1] = "";  // decoded; letters and digits only
    char remote_address[kTextCapacity + 1] = "";
    char http_host[kTextCapacity + 1] = "";
    char script[kTextCapacity + 1] = "";  // SCRIPT_NAME
    int position = 1;           // record the page starts from
    bool entry_held = false;    // the new entry awaits approval (Moderate)
    int text_area_columns = 0;  // TableWidth * 11 / 120
    int value_width = 0;        // TableWidth - 100
};

// Sets the text-area columns and the value-column width from TableWidth.
void set_page_widths(BookRequest* request);

}  // namespace brindle
