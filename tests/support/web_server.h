#pragma once
// A real web server for tests, serving the run command's runtime directory
// (scripts/run.sh --prepare-only with the programs of this build) on a free
// loopback port: lighttpd from the run command's own configuration, or
// Apache (mod_cgid) or nginx (with fcgiwrap) from their recipes in web/,
// with the paths and the port filled in. Plain HTTP/1.0 requests to it.

#include <string>
#include <sys/types.h>
#include <vector>

// The web servers of the recipes in web/.
enum class WebServerKind { lighttpd, apache, nginx };
inline constexpr WebServerKind kWebServerKinds[] = {WebServerKind::lighttpd, WebServerKind::apache,
                                                    WebServerKind::nginx};

struct WebServer {
    WebServerKind kind = WebServerKind::lighttpd;
    pid_t pid = -1;
    pid_t gateway_pid = -1;  // fcgiwrap behind nginx
    int port = 0;
    std::string runtime;  // the runtime directory; programs in runtime/cgi-bin
};

// "lighttpd", "apache" or "nginx".
const char* web_server_name(WebServerKind kind);
// What a file of the program directory answers: lighttpd's configuration
// denies it (403); the Apache and nginx recipes map nothing but the
// programs (404).
int refused_file_status(WebServerKind kind);

// Prepares the runtime in runtime_dir and starts the server in the
// foreground; returns once it accepts connections (at most about 10
// seconds). lighttpd runs the programs as the calling user. Apache and
// nginx run them as www-data, as Debian does: cgi-bin/ is given to
// www-data, and runtime_dir and its parent directory are opened to others
// (mode 0755). False, with nothing left running, when anything fails.
bool start_web_server(const std::string& runtime_dir, WebServer* server,
                      WebServerKind kind = WebServerKind::lighttpd);

// Stops the server and waits for it; nothing when it is not running.
void stop_web_server(WebServer* server);

// The server's error log, for failure messages.
std::string web_server_log(const WebServer& server);

// Writes name into the program directory, owned by the directory's owner
// (the user the programs run as), as a program's own file would be.
void write_program_file(const WebServer& server, const std::string& name, const std::string& content);

// The whole response (status line, header lines, body) to a request of
// target (path and query) on 127.0.0.1:port, with the extra header lines
// (each ending in "\r\n") and the body (with its Content-Length when not
// empty); empty when the connection fails. Each read waits at most 10
// seconds.
std::string http_request(int port, const std::string& method, const std::string& target,
                         const std::string& headers = "", const std::string& body = "");
std::string http_get(int port, const std::string& target);
// A POST of body with the content type.
std::string http_post(int port, const std::string& target, const std::string& content_type,
                      const std::string& body);

// The status code of a response (0 when it has no status line), the value
// of a header (the first of that name, compared without regard to case;
// empty when absent) and the body.
int http_status(const std::string& response);
std::string http_header(const std::string& response, const std::string& name);
std::string http_body(const std::string& response);

// Group 1 of the first match of pattern (ignoring case) in a page, with
// "&amp;" read as "&", as a browser reads an attribute; empty when nothing
// matches. For following a page's own links and forms.
std::string attribute_in_page(const std::string& page, const std::string& pattern);

// Every address of every file in the program directory other than the
// programs (INI, key, data, log, lock and list files and whatever else is
// there), and of the directory itself, that does not answer 403 or 404, as
// "<address> <status>". Each file is asked for as /cgi-bin/<name> and in
// the forms that reach the same path: "./", a doubled slash, a
// percent-encoded name, "..", and through the style-sheet directory.
std::vector<std::string> program_files_served(const WebServer& server);
