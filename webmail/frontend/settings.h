#pragma once
// Wrenly's settings: the Config section of Wrenly.ini, its first-run
// defaults, the page widths derived from the screen resolution and the
// update action that stores the setup form.

#include <string>
#include <vector>

#include "toolkit/request.h"
#include "toolkit/text.h"

namespace wrenly {

inline constexpr char kConfigSection[] = "Config";

// One instance per request; texts are cut to their capacities.
struct WebmailSettings {
    char smtp_server[kTextCapacity + 1] = "localhost";
    int smtp_port = 25;
    char smtp_filter[kTextCapacity + 1] = "127.0.0.1";
    char ip_filter[kTextCapacity + 1] = "127.0.0.1";
    char admin_filter[kTextCapacity + 1] = "127.0.0.1";
    char address_block_file[kPathCapacity + 1] = "";
    char spam_block_file[kPathCapacity + 1] = "";
    char ip_block_file[kPathCapacity + 1] = "";
    char css_file[kPathCapacity + 1] = "/css/Wrenly.css";
    int inbox_rows = 17;
    int pop_port = 110;
    int cache_control = 2;  // kCacheNone, kCacheLow or kCacheHigh
    bool use_geoip = false;
    bool send_http_headers = true;
    bool raw_cgi = false;
    bool debug = false;
    bool auto_purge = false;
    bool logging = false;
    bool remove_spam_tags = false;
    bool enable_address_filter = false;
    bool enable_content_filter = false;
    bool new_messages_first = true;
    int screen_resolution = 1;  // index into "640x480", "800x600", "1024x768"
    double session_timeout = 300;
    int auto_refresh_secs = 60;
    int max_line_length = 120;
    int reply_timeout = 30;  // seconds a POP3 or SMTP reply may take
    int max_post_bytes = 25 * 1024 * 1024;  // larger request bodies are refused unread
    int pop_security = 0;   // a TransportSecurity (webmail/mail/socket_transport.h)
    int smtp_security = 0;  // a TransportSecurity
    int smtp_auth = 0;      // an SmtpAuth (webmail/mail/smtp_client.h)
    char tls_ca_file[kPathCapacity + 1] = "";  // empty: the system's CA store
    char mail_domain[kTextCapacity + 1] = "";  // of the default sender; empty: the session's POP3 host
    char pop_hosts[kTextCapacity + 1] = "localhost 127.0.0.1 ::1";  // the servers a login may name; "*": any
    char admin_users[kTextCapacity + 1] = "";  // users allowed the setup pages; empty: AdminFilter alone
    int session_max_hours = 12;  // a session's lifetime from its login, however it is used
};

// Column widths in pixels for one screen resolution.
struct PageLayout {
    int page_width;
    int half_width;
    int narrow_width;
};

// Sets the three list paths to their defaults in program_directory (which
// ends with '/'); every other field keeps its built-in default.
void set_default_list_paths(WebmailSettings* settings, const char* program_directory);

// Without a file at config_path, writes every default key of settings to
// it (the first-run file) and reads nothing; otherwise reads each key over
// the value already in settings, applying its limits. A missing or empty
// key keeps the value settings held, except SMTPServer: present and empty,
// it empties the server (sending is off). A security setting that names
// none of its choices reads as invalid (no connection is then made). With
// POPSecurity (SMTPSecurity) tls and no POPPort (SMTPPort) key, the port is
// 995 (465). Write failures are not reported.
void load_webmail_settings(const char* config_path, WebmailSettings* settings);

// Widths for a screen resolution index; an index outside 0-2 counts as 1.
PageLayout page_layout_for(int screen_resolution);

// Text of a screen resolution index ("800x600" for one outside 0-2).
const char* screen_resolution_name(int screen_resolution);

// What a setup post did. Nothing is written when refused_list_path or
// refused_field is set.
struct SettingsSave {
    std::string refused_list_path;  // a list file that permitted_list_path refuses
    std::string refused_field;      // "Key: why", for a number field that holds no whole number
    std::vector<std::string> clamped;  // "Key: 500 was set to 100", one per number brought into range
};

// Reads the setup form posted to the update action, applies its fields to
// settings and writes the changed keys to config_path (an empty text
// deletes its key). Body errors end the request through error_page.
[[nodiscard]] SettingsSave save_settings_post(const char* config_path, const char* program_directory,
                                              WebmailSettings* settings, ErrorPageWriter error_page);

}  // namespace wrenly
