/*
 * Runs lighttpd, Apache or nginx over a prepared runtime directory and sends it requests over
 * plain sockets. start_web_server chooses a port, has the preparation script fill the runtime, and
 * passes on to the starter for the chosen kind; Apache and nginx first need a directory of their
 * own, a change of file owner and configuration filled in from templates. The WebServer record
 * carries the port, paths and pids between these steps, so stop_web_server can end what was
 * started. The HTTP helpers work on the raw response text, and program_files_served uses them to
 * probe the running server.
 */
#include "tests/support/web_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "tests/support/loopback.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLighttpdProgram[] = "/usr/sbin/lighttpd";
constexpr char kApacheProgram[] = "/usr/sbin/apache2";
constexpr char kNginxProgram[] = "/usr/sbin/nginx";
constexpr char kFcgiwrapProgram[] = "/usr/sbin/fcgiwrap";
// Starts a program under another user, as the service manager starts
// fcgiwrap; it keeps its pid, so the fixture stops the program itself.
constexpr char kSetprivProgram[] = "/usr/bin/setpriv";
constexpr char kServerUser[] = "www-data";
const char* const kProgramNames[] = {"brindle", "wrenly"};

using Fields = std::vector<std::pair<std::string, std::string>>;

// The script gets its settings through environment variables. Its standard output is dropped,
// while its error output still reaches the test's. The quotes let the paths hold spaces, but not a
// single quote.
bool prepare_runtime(const std::string& runtime_dir, int port)
{
    const std::string command = "RUNTIME_DIR='" + runtime_dir + "' PORT=" + std::to_string(port) + " BIN_DIR='" +
                                TEST_BINARY_DIR + "' bash '" + TEST_SOURCE_DIR +
                                "/scripts/run.sh' --prepare-only >/dev/null";
    return std::system(command.c_str()) == 0;
}

std::string replace_all(std::string text, const std::string& field, const std::string& value)
{
    // The search goes on after the inserted value, so a value that holds the field itself does not
    // loop forever: replacing "a" by "aa" in "aba" gives "aabaa".
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
    return text;
}

// Writes the template with its fields filled in to path.
bool fill_template(const std::string& template_path, const Fields& fields, const std::string& path)
{
    std::string text = read_text_file(template_path);
    // An empty text counts as a failure, so no server is started on an empty configuration.
    if (text.empty())
        return false;
    for (const auto& [field, value] : fields)
        text = replace_all(text, field, value);
    write_text_file(path, text);
    return true;
}

// Changes the owner of path itself and then of everything below it. Giving files to another user
// takes root's rights on Linux, so without them this fails and the server is not started.
bool give_to_server_user(const std::string& path)
{
    const passwd* user = getpwnam(kServerUser);
    if (user == nullptr || chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
        return false;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
        if (chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0)
            return false;
    }
    return !error;
}

// The runtime as Apache's and nginx's www-data processes need it: the
// programs' directory their own, the way to it open.
bool open_runtime_to_server_user(const std::string& runtime_dir)
{
    // www-data needs search permission on each directory along the way, so the directory above the
    // runtime is opened as well.
    const std::string parent = fs::path(runtime_dir).parent_path();
    return chmod(parent.c_str(), 0755) == 0 && chmod(runtime_dir.c_str(), 0755) == 0 &&
           give_to_server_user(runtime_dir + "/cgi-bin");
}

// The server's own files (configuration, pid, sockets, logs) live in
// runtime/<name>/.
std::string server_dir(const WebServer& server) { return server.runtime + "/" + web_server_name(server.kind); }

bool start_lighttpd(WebServer* server)
{
    // -D keeps lighttpd in the foreground; otherwise it would detach and server->pid would no
    // longer be the process to stop.
    return start_server_process(kLighttpdProgram, {"-D", "-f", server->runtime + "/lighttpd.conf"},
                                server->runtime + "/logs/lighttpd-stderr.log", server->port, &server->pid);
}

bool start_apache(WebServer* server)
{
    const std::string dir = server_dir(*server);
    const Fields fields = {{"@RUNTIME@", server->runtime}, {"@PORT@", std::to_string(server->port)},
                           {"@DIR@", dir}, {"@SITE@", dir + "/site.conf"}};
    // Both files are filled from the same fields, and @SITE@ tells the main configuration where
    // the site's part lies. -DFOREGROUND keeps Apache under the pid that was started.
    return fill_template(std::string(TEST_SOURCE_DIR) + "/web/apache.conf.in", fields, dir + "/site.conf") &&
           fill_template(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/web/apache2.conf.in", fields,
                         dir + "/apache2.conf") &&
           start_server_process(kApacheProgram, {"-f", dir + "/apache2.conf", "-DFOREGROUND"}, dir + "/stderr.log",
                                server->port, &server->pid);
}

bool start_nginx(WebServer* server)
{
    const std::string dir = server_dir(*server);
    const std::string socket_dir = dir + "/fcgiwrap";
    const std::string socket = socket_dir + "/socket";
    const Fields fields = {{"@RUNTIME@", server->runtime}, {"@PORT@", std::to_string(server->port)},
                           {"@FCGIWRAP_SOCKET@", socket}, {"@DIR@", dir}, {"@SITE@", dir + "/site.conf"}};
    std::error_code error;
    fs::create_directory(socket_dir, error);
    // The order matters: fcgiwrap runs as www-data and creates its socket in socket_dir, so it
    // must own that directory first, and nginx is started once the socket accepts connections. If
    // nginx then fails, fcgiwrap is still running and is left to the caller to stop.
    return !error && give_to_server_user(socket_dir) &&
           fill_template(std::string(TEST_SOURCE_DIR) + "/web/nginx.conf.in", fields, dir + "/site.conf") &&
           fill_template(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/web/nginx.conf.in", fields,
                         dir + "/nginx.conf") &&
           start_server_process_on_socket(kSetprivProgram,
                                          {"--reuid", kServerUser, "--regid", kServerUser, "--init-groups",
                                           kFcgiwrapProgram, "-s", "unix:" + socket},
                                          dir + "/fcgiwrap.log", socket, &server->gateway_pid) &&
           start_server_process(kNginxProgram, {"-e", dir + "/nginx-error.log", "-c", dir + "/nginx.conf"},
                                dir + "/stderr.log", server->port, &server->pid);
}

std::string percent_encoded(const std::string& text)
{
    std::string encoded;
    char escape[4];
    for (const char c : text) {
        // Encodes letters too, so "a.c" becomes "%61%2E%63". The cast keeps a byte above 0x7F from
        // being sign-extended into more than two digits; escape holds just "%", two digits and the
        // final NUL.
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        encoded += escape;
    }
    return encoded;
}

bool is_program(const std::string& name)
{
    for (const char* program : kProgramNames) {
        if (name == program)
            return true;
    }
    return false;
}

}  // namespace

const char* web_server_name(WebServerKind kind)
{
    switch (kind) {
    case WebServerKind::apache:
        return "apache";
    case WebServerKind::nginx:
        return "nginx";
    case WebServerKind::lighttpd:
        break;
    }
    return "lighttpd";
}

int refused_file_status(WebServerKind kind) { return kind == WebServerKind::lighttpd ? 403 : 404; }

bool start_web_server(const std::string& runtime_dir, WebServer* server, WebServerKind kind)
{
    server->kind = kind;
    server->port = free_loopback_port();
    server->runtime = runtime_dir;
    // The port is chosen first because the preparation script takes it as a setting.
    if (server->port == 0 || !prepare_runtime(runtime_dir, server->port))
        return false;
    // lighttpd takes its configuration straight from the runtime directory, so it skips the server
    // directory and the change of owner below. It is a single process, and a failed start leaves
    // nothing to stop.
    if (kind == WebServerKind::lighttpd)
        return start_lighttpd(server);
    std::error_code error;
    fs::create_directory(server_dir(*server), error);
    // An existing directory is not an error for create_directory, so the same runtime can be used
    // for another start.
    if (error || !open_runtime_to_server_user(runtime_dir))
        return false;
    const bool started = kind == WebServerKind::apache ? start_apache(server) : start_nginx(server);
    // nginx may have failed after fcgiwrap came up, so both pids are stopped.
    if (!started)
        stop_web_server(server);
    return started;
}

void stop_web_server(WebServer* server)
{
    // A pid that is not positive is skipped, and each is set to -1 afterwards, so this also suits
    // a server without a gateway and a second call.
    stop_server_process(&server->pid);
    stop_server_process(&server->gateway_pid);
}

std::string web_server_log(const WebServer& server)
{
    if (server.kind == WebServerKind::lighttpd)
        return read_text_file(server.runtime + "/logs/lighttpd-error.log") +
               read_text_file(server.runtime + "/logs/lighttpd-stderr.log");
    const std::string dir = server_dir(server);
    std::string log;
    for (const char* name : {"stderr.log", "apache2-error.log", "nginx-error.log", "fcgiwrap.log"})
        log += read_text_file(dir + "/" + name);
    return log;
}

void write_program_file(const WebServer& server, const std::string& name, const std::string& content)
{
    const std::string dir = server.runtime + "/cgi-bin";
    const std::string path = dir + "/" + name;
    write_text_file(path, content);
    struct stat owner {};
    // The new file takes the owner of cgi-bin: www-data once that directory has been handed over,
    // otherwise whoever prepared the runtime. A failed chown is reported but does not stop the
    // test.
    if (stat(dir.c_str(), &owner) == 0 && chown(path.c_str(), owner.st_uid, owner.st_gid) != 0)
        std::perror(path.c_str());
}

std::string http_request(int port, const std::string& method, const std::string& target, const std::string& headers,
                         const std::string& body)
{
    const int fd = connect_to_loopback(port);
    if (fd < 0) {
        return std::string();
    }
    // The limit holds for each receive, not for the whole response. When it runs out, recv fails
    // and what has come so far is returned.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    // HTTP/1.0 with "Connection: close" lets the end of the connection mark the end of the
    // response, so no length or chunk has to be parsed. Each line in headers must bring its own CR
    // LF, since the next one is appended directly.
    std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n" + headers;
    if (!body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    std::string response;
    // A request that was not sent whole is not waited on; the response stays empty, which
    // http_status turns into 0.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = recv(fd, chunk, sizeof(chunk), 0)) > 0) {
            response.append(chunk, static_cast<size_t>(got));
        }
    }
    close(fd);
    return response;
}

std::string http_get(int port, const std::string& target) { return http_request(port, "GET", target); }

std::string http_post(int port, const std::string& target, const std::string& content_type, const std::string& body)
{
    return http_request(port, "POST", target, "Content-Type: " + content_type + "\r\n", body);
}

int http_status(const std::string& response)
{
    int status = 0;
    // "%*s" skips the version: in "HTTP/1.1 404 Not Found" it takes "1.1", and 404 is stored.
    if (!response.starts_with("HTTP/") || std::sscanf(response.c_str(), "HTTP/%*s %d", &status) != 1)
        return 0;
    return status;
}

std::string http_header(const std::string& response, const std::string& name)
{
    const size_t head_end = response.find("\r\n\r\n");
    size_t line = response.find("\r\n");
    // head_end is the CR LF that ends the last header, so the loop stops before the body. In
    // "HTTP/1.1 200 OK\r\nLocation: /a\r\n\r\n" line goes from 15 to 17, the header ends at 29,
    // which is also head_end, and "/a" is returned for "location".
    while (line != std::string::npos && line < head_end) {
        line += 2;
        const size_t line_end = response.find("\r\n", line);
        const std::string text = response.substr(line, line_end - line);
        const size_t colon = text.find(':');
        // Comparing the lengths first keeps std::equal within text and rules out partial names:
        // "Content" does not match "Content-Type".
        if (colon == name.size() &&
            std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return text.substr(text.find_first_not_of(' ', colon + 1));
        }
        line = line_end;
    }
    return std::string();
}

std::string http_body(const std::string& response)
{
    const size_t head_end = response.find("\r\n\r\n");
    return head_end == std::string::npos ? std::string() : response.substr(head_end + 4);
}

std::string attribute_in_page(const std::string& page, const std::string& pattern)
{
    // The pattern must have a capture group, whose text is the value returned; case is ignored,
    // and the first match in the page counts.
    std::smatch match;
    if (!std::regex_search(page, match, std::regex(pattern, std::regex::icase)))
        return std::string();
    std::string value = match[1];
    // Each "&amp;" loses its last four characters, and the search goes on after the "&" that
    // stays. So a value is decoded once: "&amp;amp;" becomes "&amp;", not "&".
    for (size_t at = value.find("&amp;"); at != std::string::npos; at = value.find("&amp;", at + 1))
        value.erase(at + 1, 4);
    return value;
}

std::vector<std::string> program_files_served(const WebServer& server)
{
    std::vector<std::string> addresses = {"/cgi-bin/", "/cgi-bin"};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(server.runtime + "/cgi-bin", error)) {
        const std::string name = entry.path().filename();
        if (is_program(name))
            continue;
        // The same file is asked for in six spellings, as a rule that matches the plain path may
        // miss another one. http_request sends the target unchanged, so the dots, the double slash
        // and the escapes reach the server as written here.
        for (const std::string& form : {"/cgi-bin/" + name, "/cgi-bin/./" + name, "/cgi-bin//" + name,
                                        "/cgi-bin/" + percent_encoded(name), "/cgi-bin/brindle/../" + name,
                                        "/css/../cgi-bin/" + name})
            addresses.push_back(form);
    }
    std::vector<std::string> served;
    for (const std::string& address : addresses) {
        const int status = http_status(http_get(server.port, address));
        // Whatever is not a refusal is listed, also 0 for a missing or unreadable response, so a
        // server that has died does not pass for one that refuses.
        if (status != 403 && status != 404)
            served.push_back(address + " " + std::to_string(status));
    }
    return served;
}
