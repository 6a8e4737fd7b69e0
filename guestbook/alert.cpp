#include "guestbook/alert.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/command.h"
#include "toolkit/date_time.h"
#include "toolkit/event_log.h"
#include "toolkit/files.h"
#include "toolkit/request.h"
#include "toolkit/tokens.h"

namespace brindle {

namespace {

constexpr char kEventName[] = "New-Entry";
constexpr char kShellSyntax[] = "\"'\\$`;&|<>(){}[]*?!~#";
constexpr char kNoScriptUri[] = "$LINK: Unable to retrieve SCRIPT_URI from Environment";
constexpr int kBodyNameAttempts = 10;
constexpr int kBodyDigits = 6;

// Replaces the first token when the value is non-empty and the result fits.
void replace_variable(char* text, const char* token, const char* value)
{
    if (value == nullptr || std::strlen(text) + std::strlen(value) > kAlertTextCapacity) {
        return;
    }
    replace_first(text, token, value);
}

// A value of the mail body without CR and LF: a name or title holding them
// would start header lines of its own in the mail.
void replace_line_variable(char* text, const char* token, const char* value)
{
    std::string line = value != nullptr ? value : "";
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    replace_variable(text, token, line.c_str());
}

enum class Quoting { none, single, double_quotes };

// The quoting in force at offset of a command line as sh reads it; a
// backslash outside single quotes takes the next character literally.
Quoting quoting_at(const char* text, std::size_t offset)
{
    Quoting state = Quoting::none;
    for (std::size_t i = 0; i < offset && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (state == Quoting::single) {
            state = c == '\'' ? Quoting::none : state;
        } else if (c == '\\' && text[i + 1] != '\0' && i + 1 < offset) {
            ++i;
        } else if (c == '"') {
            state = state == Quoting::double_quotes ? Quoting::none : Quoting::double_quotes;
        } else if (c == '\'' && state == Quoting::none) {
            state = Quoting::single;
        }
    }
    return state;
}

// One sh word that stands for the value as it is: single quotes around it,
// each single quote inside closed, escaped and reopened.
std::string single_quoted_word(const char* value)
{
    std::string word = "'";
    for (const char* c = value; *c != '\0'; ++c) {
        word += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    }
    return word + "'";
}

// A variable of the command line outside quotes becomes exactly one
// argument whatever its value holds; inside quotes its (inert) text stands
// as it is.
void replace_command_variable(char* command, const char* token, const char* value)
{
    const char* found = std::strstr(command, token);
    if (value == nullptr || *value == '\0' || found == nullptr) {
        return;
    }
    if (quoting_at(command, static_cast<std::size_t>(found - command)) != Quoting::none) {
        replace_variable(command, token, value);
        return;
    }
    replace_variable(command, token, single_quoted_word(value).c_str());
}

// Replaces the variables in the order of the table, each at its first
// occurrence, through replace.
void expand_variables(char* text, std::time_t moment, const char* remote_address, const char* title,
                      const char* event, const char* name, const char* link, const char* website,
                      void (*replace)(char*, const char*, const char*))
{
    replace(text, "$default", "Brindle alert: $date at $time");
    replace(text, "$bookname", title);
    replace(text, "$exename", kProductWord);
    replace(text, "$date", format_time("d/m/Y", moment));
    replace(text, "$fulldate", format_time("l jS F Y", moment));
    replace(text, "$time", format_time("H:i:s", moment));
    replace(text, "$action", event);
    replace(text, "$name", name);
    replace(text, "$website", website);
    replace(text, "$link", link);
    replace(text, "$ip", remote_address);
}

// A name that starts with "-" could pass for an option of the mail program.
std::string name_for_command(const char* name)
{
    const std::string inert = make_shell_inert(name);
    const std::size_t start = inert.find_first_not_of("- ");
    return start == std::string::npos ? std::string() : inert.substr(start);
}

// The site of the link: the book's Host, else the server's own name, never
// the visitor's Host header; only the characters of a host and port.
std::string link_host(const BookRequest& request)
{
    const char* host = request.settings.host;
    if (*host == '\0' || std::strcmp(host, "*") == 0) {
        host = environment_text("SERVER_NAME");
    }
    std::string kept;
    for (const char* c = host; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) || std::strchr(".-:[]", *c) != nullptr) {
            kept += *c;
        }
    }
    return kept;
}

std::string entry_link(const AlertPost& post, const BookRequest& request)
{
    const char* uri = server_variable_nocase("script_uri");
    if (uri == nullptr || *uri == '\0') {
        return kNoScriptUri;
    }
    const char* url = server_variable_nocase("script_url");
    return "http://" + link_host(request) + (url ? url : "") + "?book=" + request.book +
           "&pos=" + std::to_string(post.record_number);
}

// A new mail-body file, created exclusively with mode 0600; its path goes to
// *path. Null when no free name was found or the file cannot be created.
std::FILE* create_body_file(const BookRequest& request, std::time_t moment, std::string* path)
{
    // format_time answers in one shared buffer: one call per piece.
    std::string stem = std::string(request.settings.temp_path) + kProductWord + "-" + format_time("Ymd-", moment);
    stem += format_time("His-", moment);
    char digits[kBodyDigits + 1];
    copy_bounded(digits, random_text(kBodyDigits, 3), kBodyDigits);
    for (int attempt = 0; attempt < kBodyNameAttempts; ++attempt) {
        *path = stem + digits + ".tmp";
        std::FILE* file = create_private_file(path->c_str());
        if (file != nullptr) {
            return file;
        }
        fill_random_text(digits, kBodyDigits, 3);
    }
    path->clear();
    return nullptr;
}

void write_mail_body(std::FILE* body, const AlertPost& post, const BookRequest& request, const char* link)
{
    std::FILE* template_file = std::fopen(request.settings.smtp_template, "rb");
    if (template_file == nullptr) {
        return;
    }
    char line[kAlertTextCapacity + 1];
    while (fgetstr(line, kTextCapacity, template_file, 0, true) != -1) {
        expand_alert_variables(line, post.moment, request.remote_address, request.settings.title, kEventName,
                               post.name, link, kWebsiteUrl);
        std::fputs(line, body);
        std::fputs("\r\n", body);
    }
    std::fclose(template_file);
}

// Writes the body from the template and puts its path in the command line.
void prepare_mail_body(char* command, const AlertPost& post, const BookRequest& request)
{
    std::string path;
    std::FILE* body = create_body_file(request, post.moment, &path);
    replace_command_variable(command, "$mailbody", path.c_str());
    if (body == nullptr) {
        return;
    }
    const std::string link = entry_link(post, request);
    write_mail_body(body, post, request, link.c_str());
    std::fclose(body);
}

void purge_old_bodies(const BookRequest& request, std::time_t moment)
{
    const std::string search = std::string(request.settings.temp_path) + kProductWord + "-*.tmp";
    const std::string keep = std::string(kProductWord) + "-" + format_time("Ymd", moment) + "*.tmp";
    purge_temp_files(search.c_str(), keep.c_str());
}

bool should_run(int level, bool email_present) { return level == 2 || (level == 1 && email_present); }

// Splits at the last '.'; no '.' gives the whole text as base.
std::string base_of(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

void send_alert(const AlertPost& post, const BookRequest& request)
{
    const BookSettings& s = request.settings;
    char command[kAlertTextCapacity + 1];
    const std::string line = std::string(s.smtp_application) + " " + s.smtp_command;
    copy_bounded(command, line.c_str(), kPathCapacity);
    // The title can be set from the setup form and the name by any visitor:
    // neither may add shell syntax to the administrator's command.
    const std::string title = make_shell_inert(s.title);
    const std::string name = name_for_command(post.name);
    expand_variables(command, post.moment, request.remote_address, title.c_str(), kEventName, name.c_str(), "",
                     kWebsiteUrl, replace_command_variable);
    if (file_exists(s.smtp_template) && find_text_nocase(command, "$mailbody") > 0) {
        prepare_mail_body(command, post, request);
    }
    if (s.purge_temp_files) {
        purge_old_bodies(request, post.moment);
    }
    if (!should_run(s.smtp_alert_level, post.email_present)) {
        return;
    }
    const bool timed_out = run_command_line(command, s.smtp_timeout) == kCommandLineTimedOut;
    replace_char(command, '"', '\'');
    log_event_detail(s.log_file, request.remote_address, timed_out ? "SMTP-Timeout" : "SMTP-Sent", command, 1);
}

void expand_alert_variables(char* text, std::time_t moment, const char* remote_address, const char* title,
                            const char* event, const char* name, const char* link, const char* website)
{
    expand_variables(text, moment, remote_address, title, event, name, link, website, replace_line_variable);
}

std::string make_shell_inert(const char* text)
{
    std::string inert;
    for (const char* c = text ? text : ""; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte >= 32 && byte != 127 && std::strchr(kShellSyntax, *c) == nullptr) {
            inert += *c;
        }
    }
    return inert;
}

int purge_temp_files(const char* search_pattern, const char* keep_pattern)
{
    if (search_pattern == nullptr || *search_pattern == '\0' || keep_pattern == nullptr || *keep_pattern == '\0' ||
        std::strlen(keep_pattern) > kPathCapacity) {
        return 0;
    }
    std::string directory = directory_of(search_pattern);
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    const std::string keep = file_name_of(keep_pattern);
    int seen = 0;
    for (const std::string& name : list_matching_files(search_pattern)) {
        ++seen;
        const std::string path = directory + name;
        if (!wildcard_name_match(name.c_str(), keep.c_str()) && !directory_exists(path.c_str())) {
            delete_file(path.c_str());
        }
    }
    return seen;
}

bool wildcard_name_match(const char* name, const char* pattern)
{
    if (name == nullptr || pattern == nullptr || *name == '\0' || *pattern == '\0' ||
        std::strlen(pattern) > std::strlen(name)) {
        return false;
    }
    const std::string name_base = base_of(name);
    const std::string pattern_base = base_of(pattern);
    if (name_base.size() > static_cast<std::size_t>(kPathCapacity)) {
        return false;
    }
    const std::size_t star = pattern_base.find('*');
    std::string mask;
    for (const char c : pattern_base.substr(0, star)) {
        if (c != '.') {
            mask += c;
        }
    }
    if (star != std::string::npos && star < name_base.size()) {
        mask.append(name_base.size() - star, '?');
    }
    if (name_base.size() != mask.size()) {
        return false;
    }
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != '?' && mask[i] != name_base[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace brindle
