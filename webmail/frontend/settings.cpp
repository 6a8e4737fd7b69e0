#include "webmail/frontend/settings.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <span>
#include <string>
#include <vector>

#include "toolkit/config.h"
#include "toolkit/files.h"
#include "toolkit/list_file_rule.h"
#include "toolkit/response.h"
#include "webmail/mail/smtp_client.h"
#include "webmail/mail/socket_transport.h"

namespace wrenly {

namespace {

enum class SettingKind {
    Text,          // capacity in low
    EmptiableText, // as Text, but a key present with an empty value empties it
    Number,        // clamped to low..high
    Flag,          // read by config_get_bool, written True/False
    NumberFlag,    // read as a flag, written as 0 or 1
    CacheLevel,    // HIGH/2, LOW/1, anything else 0
    Resolution,    // one of kResolutionNames
    Seconds,       // floating point, at least low; written whole
    Choice,        // index into choices (high names); unknown text gives high
};

struct SettingRow {
    const char* key;
    SettingKind kind;
    size_t offset;
    int low;
    int high;
    const char* const* choices = nullptr;
};

constexpr int kSecurityChoices = static_cast<int>(std::size(kTransportSecurityNames));
constexpr int kAuthChoices = static_cast<int>(std::size(kSmtpAuthNames));
// An unknown choice reads as the invalid value that follows the names.
static_assert(kSecurityChoices == static_cast<int>(TransportSecurity::kInvalid));
static_assert(kAuthChoices == static_cast<int>(SmtpAuth::kInvalid));

#define FIELD(member) offsetof(WebmailSettings, member)

// In the order the keys are read.
constexpr SettingRow kSettingRows[] = {
    {"SMTPServer", SettingKind::EmptiableText, FIELD(smtp_server), kTextCapacity, 0},
    {"SMTPPort", SettingKind::Number, FIELD(smtp_port), 1, INT_MAX},
    {"SMTPFilter", SettingKind::Text, FIELD(smtp_filter), kTextCapacity, 0},
    {"IPFilter", SettingKind::Text, FIELD(ip_filter), kTextCapacity, 0},
    {"AdminFilter", SettingKind::Text, FIELD(admin_filter), kTextCapacity, 0},
    {"AddressBlockFile", SettingKind::Text, FIELD(address_block_file), kPathCapacity, 0},
    {"CSSFile", SettingKind::Text, FIELD(css_file), kPathCapacity, 0},
    {"InboxRows", SettingKind::Number, FIELD(inbox_rows), 1, 100},
    {"POPPort", SettingKind::Number, FIELD(pop_port), 1, INT_MAX},
    {"CacheControl", SettingKind::CacheLevel, FIELD(cache_control), 0, 0},
    {"UseGeoIP", SettingKind::Flag, FIELD(use_geoip), 0, 0},
    {"SendHTTPHeaders", SettingKind::Flag, FIELD(send_http_headers), 0, 0},
    {"RawCGI", SettingKind::Flag, FIELD(raw_cgi), 0, 0},
    {"Debug", SettingKind::Flag, FIELD(debug), 0, 0},
    {"AutoPurge", SettingKind::Flag, FIELD(auto_purge), 0, 0},
    {"Logging", SettingKind::NumberFlag, FIELD(logging), 0, 0},
    {"RemoveSPAMTags", SettingKind::Flag, FIELD(remove_spam_tags), 0, 0},
    {"EnableAddressFilter", SettingKind::Flag, FIELD(enable_address_filter), 0, 0},
    {"EnableContentFilter", SettingKind::Flag, FIELD(enable_content_filter), 0, 0},
    {"NewMessagesFirst", SettingKind::Flag, FIELD(new_messages_first), 0, 0},
    {"ScreenResolution", SettingKind::Resolution, FIELD(screen_resolution), 0, 0},
    {"SessionTimeout", SettingKind::Seconds, FIELD(session_timeout), 10, 0},
    {"AutoRefreshSecs", SettingKind::Number, FIELD(auto_refresh_secs), 0, INT_MAX},
    {"MaxLineLength", SettingKind::Number, FIELD(max_line_length), 11, INT_MAX},
    {"IPBlockFile", SettingKind::Text, FIELD(ip_block_file), kTextCapacity, 0},
    {"SpamBlockFile", SettingKind::Text, FIELD(spam_block_file), kPathCapacity, 0},
    {"ReplyTimeout", SettingKind::Number, FIELD(reply_timeout), 1, 3600},
    {"MaxPostBytes", SettingKind::Number, FIELD(max_post_bytes), 1, INT_MAX},
    {"POPSecurity", SettingKind::Choice, FIELD(pop_security), 0, kSecurityChoices, kTransportSecurityNames},
    {"SMTPSecurity", SettingKind::Choice, FIELD(smtp_security), 0, kSecurityChoices, kTransportSecurityNames},
    {"SMTPAuth", SettingKind::Choice, FIELD(smtp_auth), 0, kAuthChoices, kSmtpAuthNames},
    {"TLSCAFile", SettingKind::Text, FIELD(tls_ca_file), kPathCapacity, 0},
    {"MailDomain", SettingKind::Text, FIELD(mail_domain), kTextCapacity, 0},
    {"POPHosts", SettingKind::Text, FIELD(pop_hosts), kTextCapacity, 0},
    {"AdminUsers", SettingKind::Text, FIELD(admin_users), kTextCapacity, 0},
    {"SessionMaxHours", SettingKind::Number, FIELD(session_max_hours), 1, 24 * 366},
};

#undef FIELD

constexpr const char* kFirstRunKeys[] = {
    "IPFilter", "AdminFilter", "SMTPFilter", "SMTPServer", "POPPort", "SMTPPort",
    "CSSFile", "SpamBlockFile", "IPBlockFile", "AddressBlockFile", "ScreenResolution",
    "InboxRows", "SessionTimeout", "AutoRefreshSecs", "MaxLineLength", "CacheControl",
    "Logging", "SendHTTPHeaders", "RawCGI", "AutoPurge", "NewMessagesFirst", "RemoveSPAMTags",
};

constexpr const char* kUpdateKeys[] = {
    "IPFilter", "POPPort", "IPBlockFile", "SpamBlockFile", "AddressBlockFile",
    "CSSFile", "InboxRows", "AutoRefreshSecs", "MaxLineLength", "SessionTimeout",
    "AutoPurge", "NewMessagesFirst", "ScreenResolution", "RemoveSPAMTags",
};

// Implicit-TLS ports (RFC 8314) used when the port key is absent.
constexpr int kPop3sPort = 995;
constexpr int kSubmissionsPort = 465;

constexpr const char* kResolutionNames[] = {"640x480", "800x600", "1024x768"};
constexpr int kDefaultResolution = 1;
constexpr PageLayout kLayouts[] = {{620, 310, 93}, {780, 390, 117}, {1004, 502, 150}};

enum class FormFieldKind { Value, CheckBox, ResolutionIndex };

struct FormFieldRow {
    const char* field;
    const char* key;
    FormFieldKind kind;
};

constexpr FormFieldRow kSetupFormFields[] = {
    {"aif", "IPFilter", FormFieldKind::Value},
    {"ibf", "IPBlockFile", FormFieldKind::Value},
    {"sbf", "SpamBlockFile", FormFieldKind::Value},
    {"abf", "AddressBlockFile", FormFieldKind::Value},
    {"css", "CSSFile", FormFieldKind::Value},
    {"pop", "POPPort", FormFieldKind::Value},
    {"inr", "InboxRows", FormFieldKind::Value},
    {"mll", "MaxLineLength", FormFieldKind::Value},
    {"ars", "AutoRefreshSecs", FormFieldKind::Value},
    {"sts", "SessionTimeout", FormFieldKind::Value},
    {"aps", "AutoPurge", FormFieldKind::CheckBox},
    {"spt", "RemoveSPAMTags", FormFieldKind::CheckBox},
    {"nmf", "NewMessagesFirst", FormFieldKind::CheckBox},
    {"scr", "ScreenResolution", FormFieldKind::ResolutionIndex},
};

// Written only when posted, so that an update without them leaves the file
// as before.
constexpr FormFieldRow kTlsFormFields[] = {
    {"pse", "POPSecurity", FormFieldKind::Value},
    {"sse", "SMTPSecurity", FormFieldKind::Value},
    {"sau", "SMTPAuth", FormFieldKind::Value},
    {"tca", "TLSCAFile", FormFieldKind::Value},
    {"rto", "ReplyTimeout", FormFieldKind::Value},
    {"mpb", "MaxPostBytes", FormFieldKind::Value},
    {"smh", "SessionMaxHours", FormFieldKind::Value},
    {"mdo", "MailDomain", FormFieldKind::Value},
    {"phl", "POPHosts", FormFieldKind::Value},
    {"aus", "AdminUsers", FormFieldKind::Value},
};

const SettingRow& setting_row(const char* key)
{
    for (const SettingRow& row : kSettingRows) {
        if (std::strcmp(row.key, key) == 0) {
            return row;
        }
    }
    std::abort();  // the key tables above name only rows of kSettingRows
}

template <typename T>
T& member(WebmailSettings* settings, const SettingRow& row)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(settings) + row.offset);
}

template <typename T>
const T& member(const WebmailSettings& settings, const SettingRow& row)
{
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&settings) + row.offset);
}

int clamp_number(const char* text, int low, int high)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value < low) {
        return low;
    }
    return value > high ? high : static_cast<int>(value);
}

int cache_level_of(const char* text)
{
    if (strcasecmp(text, "HIGH") == 0 || std::strcmp(text, "2") == 0) {
        return kCacheHigh;
    }
    if (strcasecmp(text, "LOW") == 0 || std::strcmp(text, "1") == 0) {
        return kCacheLow;
    }
    return kCacheNone;
}

// The index of text among the row's choices (any letter case); the count
// of choices when it names none, so that a mistyped security setting is
// never read as "none".
int choice_index_of(const SettingRow& row, const char* text)
{
    int index = 0;
    while (index < row.high && strcasecmp(text, row.choices[index]) != 0) {
        ++index;
    }
    return index;
}

int resolution_index_of(const char* text)
{
    for (int i = 0; i < 3; ++i) {
        if (strcasecmp(text, kResolutionNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// Applies a setting's text with the setting's limits; an empty text empties
// a text setting and counts as 0 for a number.
void apply_setting_text(WebmailSettings* settings, const SettingRow& row, const char* text)
{
    switch (row.kind) {
    case SettingKind::Text:
    case SettingKind::EmptiableText:
        copy_bounded(&member<char>(settings, row), text, row.low);
        break;
    case SettingKind::Number:
        member<int>(settings, row) = clamp_number(text, row.low, row.high);
        break;
    case SettingKind::CacheLevel:
        member<int>(settings, row) = cache_level_of(text);
        break;
    case SettingKind::Resolution:
        if (resolution_index_of(text) >= 0) {
            member<int>(settings, row) = resolution_index_of(text);
        }
        break;
    case SettingKind::Seconds: {
        const double seconds = std::strtod(text, nullptr);
        member<double>(settings, row) = seconds < row.low ? row.low : seconds;
        break;
    }
    case SettingKind::Choice:
        member<int>(settings, row) = choice_index_of(row, text);
        break;
    case SettingKind::Flag:
    case SettingKind::NumberFlag:
        break;
    }
}

void read_setting(const char* config_path, WebmailSettings* settings, const SettingRow& row)
{
    if (row.kind == SettingKind::Flag || row.kind == SettingKind::NumberFlag) {
        int flag = 0;
        if (config_get_bool(config_path, kConfigSection, row.key, &flag)) {
            member<bool>(settings, row) = flag != 0;
        }
        return;
    }
    const char* value = config_get_string(config_path, kConfigSection, row.key);
    if (value != nullptr && (*value != '\0' || row.kind == SettingKind::EmptiableText)) {
        apply_setting_text(settings, row, value);
    }
}

void write_setting(const char* config_path, const WebmailSettings& settings, const SettingRow& row)
{
    switch (row.kind) {
    case SettingKind::Text:
    case SettingKind::EmptiableText:
        config_set_string(config_path, kConfigSection, row.key, &member<char>(settings, row));
        break;
    case SettingKind::Number:
    case SettingKind::CacheLevel:
        config_set_int(config_path, kConfigSection, row.key, member<int>(settings, row));
        break;
    case SettingKind::Flag:
        config_set_bool(config_path, kConfigSection, row.key, member<bool>(settings, row) ? 1 : 0);
        break;
    case SettingKind::NumberFlag:
        config_set_int(config_path, kConfigSection, row.key, member<bool>(settings, row) ? 1 : 0);
        break;
    case SettingKind::Resolution:
        config_set_string(config_path, kConfigSection, row.key,
                          screen_resolution_name(member<int>(settings, row)));
        break;
    case SettingKind::Seconds:
        config_set_int(config_path, kConfigSection, row.key,
                       static_cast<int>(member<double>(settings, row)));
        break;
    case SettingKind::Choice:
        // An invalid choice keeps the file's text for the administrator to see.
        if (member<int>(settings, row) < row.high) {
            config_set_string(config_path, kConfigSection, row.key, row.choices[member<int>(settings, row)]);
        }
        break;
    }
}

bool is_key_missing(const char* config_path, const char* key)
{
    const char* value = config_get_string(config_path, kConfigSection, key);
    return value == nullptr || *value == '\0';
}

void apply_implicit_tls_ports(const char* config_path, WebmailSettings* settings)
{
    const auto tls = static_cast<int>(TransportSecurity::kTls);
    if (settings->pop_security == tls && is_key_missing(config_path, "POPPort")) {
        settings->pop_port = kPop3sPort;
    }
    if (settings->smtp_security == tls && is_key_missing(config_path, "SMTPPort")) {
        settings->smtp_port = kSubmissionsPort;
    }
}

template <size_t N>
void write_settings(const char* config_path, const WebmailSettings& settings, const char* const (&keys)[N])
{
    for (const char* key : keys) {
        write_setting(config_path, settings, setting_row(key));
    }
}

bool starts_with_on(const char* text) { return strncasecmp(text, "on", 2) == 0; }

// A form value is one line: a CR or LF would start a new line in the INI file.
void cut_at_line_end(char* text) { text[std::strcspn(text, "\r\n")] = '\0'; }

// With an empty boundary a multipart body has no fields to find.
int read_form_field(const PostedForm& form, const char* name, HeapString* value)
{
    if (form.is_multipart && form.body.boundary[0] == '\0') {
        heap_string_free(value);
        return 0;
    }
    return posted_form_field(&form, name, value);
}

// The field's value cut at its first line end; false when it is absent.
bool read_field_line(const PostedForm& form, const char* name, std::string* line)
{
    HeapString value = nullptr;
    const int found = read_form_field(form, name, &value);
    if (found) {
        cut_at_line_end(value);
        *line = value;
    }
    heap_string_free(&value);
    return found != 0;
}

void apply_form_field(const PostedForm& form, const FormFieldRow& field, WebmailSettings* settings)
{
    std::string text;
    const bool found = read_field_line(form, field.field, &text);
    const SettingRow& row = setting_row(field.key);
    if (field.kind == FormFieldKind::CheckBox) {
        member<bool>(settings, row) = form.is_multipart ? found : starts_with_on(text.c_str());
    } else if (found || !form.is_multipart) {
        if (field.kind == FormFieldKind::ResolutionIndex) {
            member<int>(settings, row) = clamp_number(text.c_str(), 0, 2);
        } else {
            apply_setting_text(settings, row, text.c_str());
        }
    }
}

}  // namespace

void set_default_list_paths(WebmailSettings* settings, const char* program_directory)
{
    const struct {
        char* destination;
        const char* name;
    } paths[] = {
        {settings->address_block_file, "Wrenlyaddress-block.txt"},
        {settings->spam_block_file, "Wrenlykeywords-block.txt"},
        {settings->ip_block_file, "Wrenly-ip-block.txt"},
    };
    for (const auto& path : paths) {
        copy_bounded(path.destination, program_directory, kPathCapacity);
        append_bounded(path.destination, path.name, kPathCapacity - static_cast<int>(std::strlen(path.destination)));
    }
}

void load_webmail_settings(const char* config_path, WebmailSettings* settings)
{
    // Every read opens the file and waits for it when it is missing, so a
    // first run must not read at all.
    if (!file_exists(config_path)) {
        write_settings(config_path, *settings, kFirstRunKeys);
        return;
    }
    for (const SettingRow& row : kSettingRows) {
        read_setting(config_path, settings, row);
    }
    apply_implicit_tls_ports(config_path, settings);
}

PageLayout page_layout_for(int screen_resolution)
{
    return kLayouts[screen_resolution >= 0 && screen_resolution < 3 ? screen_resolution : kDefaultResolution];
}

const char* screen_resolution_name(int screen_resolution)
{
    return kResolutionNames[screen_resolution >= 0 && screen_resolution < 3 ? screen_resolution
                                                                             : kDefaultResolution];
}

namespace {

bool is_number_row(const SettingRow& row)
{
    return row.kind == SettingKind::Number || row.kind == SettingKind::Seconds;
}

// A whole decimal number, blanks around it allowed.
bool is_whole_number(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    size_t at = text[first] == '-' || text[first] == '+' ? first + 1 : first;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at > digits && at - digits <= 9 && text.find_first_not_of(" \t", at) == std::string::npos;
}

// Calls visit (key, row, posted text) for each number field of the form
// that was posted; stops when visit returns false.
template <typename Visit>
void for_each_posted_number(const PostedForm& form, Visit visit)
{
    for (const std::span<const FormFieldRow> table : {std::span<const FormFieldRow>(kSetupFormFields),
                                                      std::span<const FormFieldRow>(kTlsFormFields)}) {
        for (const FormFieldRow& field : table) {
            const SettingRow& row = setting_row(field.key);
            std::string text;
            if (is_number_row(row) && read_field_line(form, field.field, &text) && !visit(field.key, row, text))
                return;
        }
    }
}

// Each number field posted must be a whole number, else the whole post is
// refused.
std::string refused_number_field(const PostedForm& form)
{
    std::string refused;
    for_each_posted_number(form, [&](const char* key, const SettingRow&, const std::string& text) {
        if (!is_whole_number(text))
            refused = std::string(key) + ": \"" + text + "\" is not a whole number";
        return refused.empty();
    });
    return refused;
}

// The number fields whose posted value the settings' ranges changed.
std::vector<std::string> clamped_numbers(const PostedForm& form, const WebmailSettings& settings)
{
    std::vector<std::string> clamped;
    for_each_posted_number(form, [&](const char* key, const SettingRow& row, const std::string& text) {
        const long posted = std::strtol(text.c_str(), nullptr, 10);
        const long kept = row.kind == SettingKind::Seconds ? static_cast<long>(member<double>(settings, row))
                                                           : member<int>(settings, row);
        if (posted != kept)
            clamped.push_back(std::string(key) + ": " + std::to_string(posted) + " was set to " + std::to_string(kept));
        return true;
    });
    return clamped;
}

}  // namespace

SettingsSave save_settings_post(const char* config_path, const char* program_directory, WebmailSettings* settings,
                                ErrorPageWriter error_page)
{
    SettingsSave save;
    PostedForm form;
    read_posted_form(&form, settings->max_post_bytes, error_page);
    save.refused_field = refused_number_field(form);
    if (!save.refused_field.empty()) {
        free_posted_form(&form);
        return save;
    }
    for (const FormFieldRow& field : kSetupFormFields) {
        apply_form_field(form, field, settings);
    }
    std::vector<const char*> posted_tls_keys;
    for (const FormFieldRow& field : kTlsFormFields) {
        std::string text;
        if (read_field_line(form, field.field, &text)) {
            apply_setting_text(settings, setting_row(field.key), text.c_str());
            posted_tls_keys.push_back(field.key);
        }
    }
    save.clamped = clamped_numbers(form, *settings);
    free_posted_form(&form);
    for (const char* list_path : {settings->ip_block_file, settings->address_block_file, settings->spam_block_file}) {
        if (*list_path != '\0' && permitted_list_path(list_path, program_directory).empty()) {
            save.refused_list_path = list_path;
            return save;
        }
    }
    write_settings(config_path, *settings, kUpdateKeys);
    for (const char* key : posted_tls_keys) {
        write_setting(config_path, *settings, setting_row(key));
    }
    return save;
}

}  // namespace wrenly
