#include "tests/support/brindle_site.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "guestbook/data_file.h"
#include "tests/support/program_copy.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/config.h"

namespace {

std::map<std::string, std::string> base_environment(const char* method, const std::string& query)
{
    return {
        {"REQUEST_METHOD", method},          {"HTTP_HOST", "localhost"}, {"SERVER_NAME", "localhost"},  {"REMOTE_ADDR", "127.0.0.1"},
        {"SCRIPT_NAME", "/cgi-bin/brindle"}, {"QUERY_STRING", query},     {"REQUEST_URI", "/cgi-bin/brindle"},
        {"PATH", "/usr/bin:/bin"},
    };
}

std::map<std::string, std::string> post_environment(const std::string& query, const MultipartForm& form)
{
    auto env = base_environment("POST", query);
    env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + form.boundary;
    env["CONTENT_LENGTH"] = std::to_string(form.body.size());
    return env;
}

// The book a query names, as the program reads it (no decoding needed for
// the tests' names).
std::string book_of_query(const std::string& query)
{
    const std::size_t at = query.rfind("book=", 0) == 0 ? 0 : query.find("&book=");
    if (at == std::string::npos) {
        return "Brindle";
    }
    const std::size_t start = query.find('=', at) + 1;
    return query.substr(start, query.find('&', start) - start);
}

// How long a person takes to fill in the form.
constexpr long long kPersonSeconds = 30;

// The fields with a stamp made a person's time ago for the poster's address
// (REMOTE_ADDR of changes, else the environment's), unless they carry their own.
std::vector<std::pair<std::string, std::string>> stamped_fields(
    const std::string& dir, const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields,
    const std::map<std::string, std::string>& changes = {})
{
    std::vector<std::pair<std::string, std::string>> sent = fields;
    const bool has_stamp =
        std::any_of(fields.begin(), fields.end(), [](const auto& field) { return field.first == "stamp"; });
    const auto address = changes.find("REMOTE_ADDR");
    if (!has_stamp) {
        sent.emplace_back("stamp", brindle_form_stamp(dir, book_of_query(query), kPersonSeconds,
                                                      address == changes.end() ? "127.0.0.1" : address->second));
    }
    return sent;
}

}  // namespace

MultipartForm make_multipart_form(const std::vector<std::pair<std::string, std::string>>& fields)
{
    MultipartForm form;
    for (const auto& [name, value] : fields) {
        form.body += "--" + form.boundary + "\r\n";
        form.body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        form.body += value + "\r\n";
    }
    form.body += "--" + form.boundary + "--\r\n";
    return form;
}

ChildResult BrindleSite::get(const std::string& query, const std::map<std::string, std::string>& changes) const
{
    return run_with_environment(program, base_environment("GET", query), changes, "", dir);
}

ChildResult BrindleSite::post(const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields,
                              const std::map<std::string, std::string>& changes) const
{
    const MultipartForm form = make_multipart_form(stamped_fields(dir, query, fields, changes));
    return run_with_environment(program, post_environment(query, form), changes, form.body, dir);
}

RunningProgram BrindleSite::start_get(const std::string& query) const
{
    return start_with_environment(program, base_environment("GET", query), {}, "", dir);
}

RunningProgram BrindleSite::start_post(const std::string& query,
                                       const std::vector<std::pair<std::string, std::string>>& fields) const
{
    const MultipartForm form = make_multipart_form(stamped_fields(dir, query, fields));
    return start_with_environment(program, post_environment(query, form), {}, form.body, dir);
}

void BrindleSite::set(const char* section, const char* key, const char* value) const
{
    config_set_string(ini.c_str(), section, key, value);
}

std::string BrindleSite::value(const char* section, const char* key) const
{
    const char* found = config_get_string(ini.c_str(), section, key);
    return found ? found : "(absent)";
}

std::string BrindleSite::file(const std::string& name) const { return read_text_file(dir + "/" + name); }

BrindleSite make_brindle_site(const std::string& parent)
{
    BrindleSite site;
    site.dir = make_scratch_dir(parent);
    site.program = site.dir.empty() ? std::string() : copy_program("brindle", site.dir);
    site.ini = site.dir + "/Brindle.ini";
    return site;
}

void remove_brindle_site(const BrindleSite& site) { remove_scratch_dir(site.dir); }

void add_brindle_entries(const BrindleSite& site, const char* book, const std::vector<std::string>& names)
{
    site.set("Config", "IPFilter", "127.0.0.1");
    const std::string data = site.dir + "/" + book + ".dat";
    int i = 0;
    for (const std::string& name : names) {
        const std::string message = "m" + std::to_string(++i);
        brindle::append_record(data.c_str(), brindle::make_record(0, "10.1.1.1", name.c_str(), "", message.c_str()),
                               site.ini.c_str(), book);
    }
}

std::vector<std::string> brindle_entry_names(const BrindleSite& site, const char* book)
{
    const std::string bytes = site.file(std::string(book) + ".dat");
    std::vector<std::string> names;
    for (std::size_t offset = 0; offset + brindle::kRecordSize <= bytes.size(); offset += brindle::kRecordSize) {
        brindle::GuestbookRecord record;
        std::memcpy(&record, bytes.data() + offset, sizeof(record));
        brindle::RecordText text;
        brindle::read_record_text(record, &text);
        names.push_back(text.name);
    }
    return names;
}

namespace {

// A new key is written to a private file and linked into place, so that
// threads racing to make it never read half a key.
std::string read_or_make_key(const std::string& path)
{
    std::string key = read_text_file(path);
    if (key.empty()) {
        unsigned char bytes[crypto_auth_KEYBYTES];
        randombytes_buf(bytes, sizeof bytes);
        const std::string temp = path + "." + std::to_string(randombytes_random()) + ".new";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            const bool written = write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
            close(fd);
            EXPECT_TRUE(written);
            static_cast<void>(link(temp.c_str(), path.c_str()));
            unlink(temp.c_str());
        }
        key = read_text_file(path);
    }
    EXPECT_EQ(key.size(), crypto_auth_KEYBYTES) << path;
    return key;
}

// Ymd of the calendar day days_ago before today, from the C library's
// calendar (noon, so that a daylight-saving change shifts no date).
std::string local_day(int days_ago)
{
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_mday -= days_ago;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    const std::time_t noon = std::mktime(&day);
    localtime_r(&noon, &day);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &day);
    return text;
}

// The MAC of input under the key in program_dir/Brindle.key, in hexadecimal.
std::string brindle_mac(const std::string& program_dir, const std::string& input)
{
    if (sodium_init() < 0) {
        ADD_FAILURE() << "libsodium does not start";
        return std::string();
    }
    const std::string key = read_or_make_key(program_dir + "/Brindle.key");
    if (key.size() != crypto_auth_KEYBYTES) {
        return std::string();
    }
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                reinterpret_cast<const unsigned char*>(key.data()));
    char hex[2 * crypto_auth_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

}  // namespace

std::string brindle_forgery_token(const std::string& program_dir, const std::string& book, const std::string& action,
                                  int days_ago)
{
    return brindle_mac(program_dir, book + "\n" + action + "\n" + local_day(days_ago));
}

std::string brindle_form_stamp(const std::string& program_dir, const std::string& book, long long seconds_ago,
                               const std::string& address)
{
    const std::string seconds = std::to_string(static_cast<long long>(std::time(nullptr)) - seconds_ago);
    return seconds + "." + brindle_mac(program_dir, "stamp:" + book + "\n" + address + "\n" + seconds);
}

std::string brindle_ft(const BrindleSite& site, const std::string& book, const std::string& action)
{
    return "&ft=" + brindle_forgery_token(site.dir, book, action);
}

std::string brindle_entry(const BrindleSite& site, const std::string& book, int n)
{
    std::string record(brindle::kRecordSize, '\0');
    std::FILE* file = std::fopen((site.dir + "/" + book + ".dat").c_str(), "rb");
    const bool read = file && n >= 1 &&
                      std::fseek(file, static_cast<long>(n - 1) * brindle::kRecordSize, SEEK_SET) == 0 &&
                      std::fread(record.data(), 1, record.size(), file) == record.size();
    if (file)
        std::fclose(file);
    if (!read)
        return "&entry=";
    std::string digits;
    for (const char c : record.substr(0, 18))
        if (c >= '0' && c <= '9')
            digits += c;
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(record.data()), record.size(), nullptr,
                       0);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return "&entry=" + digits + "." + hex;
}
