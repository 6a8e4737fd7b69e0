#include "guestbook/feed.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guestbook/page_frame.h"
#include "guestbook/sanitizer.h"
#include "toolkit/date_time.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/text.h"
#include "toolkit/utf8_text.h"

namespace brindle {

namespace {

bool is_xml_forbidden(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

std::string escaped_xml(const char* text) { return html_escaped(xml_text(text).c_str()); }

// The site part of the tag URIs: the book's Host, else the request's host
// name, without port; letters, digits, '.' and '-' only.
std::string tag_authority(const BookRequest& request)
{
    const char* host = request.settings.host;
    if (*host == '\0' || std::strcmp(host, "*") == 0) {
        host = *request.http_host != '\0' ? request.http_host : environment_text("SERVER_NAME");
    }
    std::string authority;
    for (const char* c = host; *c != '\0' && *c != ':'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-') {
            authority += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
    }
    return authority.empty() ? "localhost" : authority;
}

// A record with a date of another shape counts as of the epoch, so the
// feed keeps its required updated element.
std::string updated_of(const RecordText& text)
{
    const std::string moment = rfc3339_of_record(text.date, text.time);
    return moment.empty() ? "1970-01-01T00:00:00Z" : moment;
}

std::string updated_now()
{
    const std::time_t now = now_epoch();
    const std::string day = format_time("d/m/Y", now);
    const std::string clock = format_time("H:i:s", now);
    return rfc3339_of_record(day.c_str(), clock.c_str());
}

struct FeedEntry {
    int n = 0;
    RecordText text;
};

// The newest visible entries, newest first.
std::vector<FeedEntry> newest_entries(const BookSettings& s)
{
    std::vector<FeedEntry> entries;
    std::FILE* file = std::fopen(s.data_file, "rb");
    if (file == nullptr) {
        return entries;
    }
    const std::vector<int> held = read_held_positions(s.data_file);
    GuestbookRecord record;
    for (int n = s.record_count; n > 0 && static_cast<int>(entries.size()) < s.feed_entries; --n) {
        if (is_held(held, n) || !read_record(file, n, &record) || record.date[0] == '\0') {
            continue;
        }
        FeedEntry entry;
        entry.n = n;
        read_record_text(record, &entry.text);
        entries.push_back(entry);
    }
    std::fclose(file);
    return entries;
}

void print_entry(const BookRequest& request, const std::string& authority, const FeedEntry& entry)
{
    const BookSettings& s = request.settings;
    const std::string content = message_cell_html(xml_text(entry.text.message).c_str(), s.allow_links, s.allow_html);
    const std::string name = escaped_xml(entry.text.name);
    std::printf("<entry>\n<id>%s</id>\n<title type=\"text\">%s</title>\n",
                html_escaped(entry_tag_uri(authority.c_str(), request.book, entry.text, entry.n).c_str()).c_str(),
                name.c_str());
    std::printf("<updated>%s</updated>\n<author><name>%s</name></author>\n",
                updated_of(entry.text).c_str(), name.c_str());
    std::printf("<link rel=\"alternate\" type=\"text/html\" href=\"%s?book=%s&amp;pos=%i\"/>\n",
                html_escaped(request.script).c_str(), request.book, entry.n);
    std::printf("<content type=\"html\">%s</content>\n</entry>\n", html_escaped(content.c_str()).c_str());
}

}  // namespace

std::string feed_link_line(const char* script, const char* book)
{
    return "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Atom feed\" href=\"" + html_escaped(script) +
           "?book=" + book + "&amp;feed\">\n";
}

std::string rfc3339_of_record(const char* date, const char* time)
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    char end = '\0';
    if (std::sscanf(date, "%2d/%2d/%4d%c", &day, &month, &year, &end) != 3 ||
        std::sscanf(time, "%2d:%2d:%2d%c", &hour, &minute, &second, &end) != 3) {
        return std::string();
    }
    std::tm fields{};
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    const std::time_t moment = std::mktime(&fields);
    std::tm local{};
    char text[32];
    if (moment == static_cast<std::time_t>(-1) || localtime_r(&moment, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        return std::string();
    }
    std::string stamp = text;
    stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

std::string entry_tag_uri(const char* authority, const char* book, const RecordText& text, int n)
{
    const std::string moment = rfc3339_of_record(text.date, text.time);
    if (moment.size() < 19) {
        return std::string("tag:") + authority + ",2000:" + book + "/" + std::to_string(n);
    }
    std::string compact;
    for (const char c : moment.substr(0, 19)) {
        if (c != '-' && c != ':') {
            compact += c;
        }
    }
    return std::string("tag:") + authority + "," + moment.substr(0, 10) + ":" + book + "/" + compact + "/" +
           std::to_string(n);
}

std::string xml_text(const char* text)
{
    const std::string utf8 = utf8_or_windows_1252(text, std::strlen(text));
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML 1.0 characters.
        if (utf8.compare(i, 2, "\xef\xbf") == 0 && i + 2 < utf8.size() &&
            (utf8[i + 2] == '\xbe' || utf8[i + 2] == '\xbf')) {
            i += 2;
        } else if (!is_xml_forbidden(static_cast<unsigned char>(utf8[i]))) {
            out += utf8[i];
        }
    }
    return out;
}

void serve_feed(BookRequest* request)
{
    if (!query_has_field("feed")) {
        return;
    }
    const BookSettings& s = request->settings;
    const std::string authority = tag_authority(*request);
    const std::vector<FeedEntry> entries = newest_entries(s);
    const std::string updated = entries.empty() ? updated_now() : updated_of(entries[0].text);
    std::fputs("Content-type: application/atom+xml; charset=utf-8\n\n", stdout);
    std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n", stdout);
    std::printf("<id>tag:%s,2000:%s</id>\n<title type=\"text\">%s</title>\n", authority.c_str(), request->book,
                escaped_xml(s.title).c_str());
    std::printf("<updated>%s</updated>\n<author><name>%s</name></author>\n", updated.c_str(),
                escaped_xml(s.title).c_str());
    std::printf("<link rel=\"self\" type=\"application/atom+xml\" href=\"%s?book=%s&amp;feed\"/>\n",
                html_escaped(request->script).c_str(), request->book);
    std::printf("<link rel=\"alternate\" type=\"text/html\" href=\"%s?book=%s\"/>\n",
                html_escaped(request->script).c_str(), request->book);
    std::printf("<generator>%s</generator>\n", kProductVersion);
    for (const FeedEntry& entry : entries) {
        print_entry(*request, authority, entry);
    }
    std::fputs("</feed>\n", stdout);
    finish_request(nullptr, 0);
}

}  // namespace brindle
