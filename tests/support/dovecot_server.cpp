#include "tests/support/dovecot_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/loopback.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"

namespace {

constexpr char kDovecotProgram[] = "/usr/sbin/dovecot";
// Dovecot refuses to run mail processes as root; its own user owns the
// mailboxes.
constexpr char kMailUser[] = "dovecot";

// The TLS lines for use_tls: certificates, and the listener that speaks
// TLS from its first byte.
std::string tls_config_text(const std::string& certificate_path, const std::string& key_path)
{
    return "ssl = required\n"
           "ssl_cert = <" + certificate_path + "\n"
           "ssl_key = <" + key_path + "\n";
}

std::string tls_listener_text(int tls_port)
{
    return "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " + std::to_string(tls_port) +
           "\n    ssl = yes\n  }\n";
}

std::string config_text(const std::string& dir, int port, int tls_port, const std::string& tls_lines)
{
    return "base_dir = " + dir + "/run\n"
           "state_dir = " + dir + "/state\n"
           "log_path = " + dir + "/dovecot.log\n"
           "protocols = pop3\n"
           "listen = 127.0.0.1\n"
           + (tls_lines.empty() ? "ssl = no\n" : tls_lines) +
           "disable_plaintext_auth = no\n"
           "auth_mechanisms = plain\n"
           "auth_username_format = %u\n"
           "auth_failure_delay = 0\n"
           "login_trusted_networks = 127.0.0.0/8\n"
           "default_login_user = dovenull\n"
           "default_internal_user = dovecot\n"
           "first_valid_uid = 1\n"
           "mail_location = maildir:~/Maildir\n"
           "pop3_uidl_format = %08Xu%08Xv\n"
           "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " + std::to_string(port) + "\n  }\n" +
           (tls_port ? tls_listener_text(tls_port) : "") + "}\n"
           // The raw log of each session after login: what the client sent.
           "service pop3 {\n  executable = pop3 postlogin\n}\n"
           // Refused logins are part of the tests: no growing delay after them.
           "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
           "service postlogin {\n  executable = script-login -d rawlog\n  unix_listener postlogin {\n  }\n}\n"
           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + dir + "/passwd/%u\n}\n"
           "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=" + dir + "/home/%u\n}\n";
}

void give_to_mail_user(const std::string& path)
{
    const passwd* user = getpwnam(kMailUser);
    if (user && chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
        return;
}

bool make_owned_dir(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return false;
    give_to_mail_user(path);
    return true;
}

}  // namespace

DovecotServer::~DovecotServer() { stop(); }

bool DovecotServer::start()
{
    dir_ = make_scratch_dir();
    if (dir_.empty())
        return false;
    chmod(dir_.c_str(), 0755);
    port_ = free_loopback_port();
    const bool tls = !certificate_path_.empty();
    tls_port_ = tls ? free_loopback_port() : 0;
    write_text_file(dir_ + "/dovecot.conf",
                    config_text(dir_, port_, tls_port_, tls ? tls_config_text(certificate_path_, key_path_) : ""));
    // One passwd file per user: Dovecot rereads a changed file only when
    // its modification time (in whole seconds) changes.
    if (!make_owned_dir(dir_ + "/passwd"))
        return false;
    if (!make_owned_dir(dir_ + "/home"))
        return false;
    return start_server_process(kDovecotProgram, {"-F", "-c", dir_ + "/dovecot.conf"}, "", port_, &pid_);
}

void DovecotServer::use_tls(const std::string& certificate_path, const std::string& key_path)
{
    certificate_path_ = certificate_path;
    key_path_ = key_path;
}

void DovecotServer::stop() { stop_server_process(&pid_, &dir_); }

bool DovecotServer::add_user(const std::string& user, const std::string& password,
                             const std::vector<std::string>& messages)
{
    const std::string home = dir_ + "/home/" + user;
    const std::string maildir = home + "/Maildir";
    for (const char* sub : {"/new", "/cur", "/tmp"}) {
        if (!make_owned_dir(maildir + sub))
            return false;
    }
    give_to_mail_user(maildir);
    give_to_mail_user(home);
    if (!make_owned_dir(home + "/dovecot.rawlog"))
        return false;
    // Maildir names sort in delivery order, which sets the message numbers.
    for (const std::string& message : messages) {
        char name[64];
        ++next_message_;
        snprintf(name, sizeof name, "/cur/%010d.M%dP1.test:2,", 1000000000 + next_message_, next_message_);
        const std::string path = maildir + name;
        write_text_file(path, message);
        give_to_mail_user(path);
    }
    const std::string passwd = dir_ + "/passwd/" + user;
    write_text_file(passwd, user + ":{PLAIN}" + password + "\n");
    chmod(passwd.c_str(), 0644);
    return read_text_file(passwd).size() == user.size() + password.size() + 9;
}

int DovecotServer::message_count(const std::string& user) const
{
    int count = 0;
    std::error_code error;
    for (const char* sub : {"/Maildir/new", "/Maildir/cur"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/home/" + user + sub, error)) {
            if (entry.is_regular_file())
                ++count;
        }
    }
    return count;
}

std::string DovecotServer::commands_received(const std::string& user) const
{
    // The raw log reaches its file when the session ends, a moment after
    // the client has seen the reply to QUIT.
    for (int attempt = 0;; ++attempt) {
        // Sessions in the order they ended: file names hold the start second
        // and the pid, which do not sort sessions of one second.
        std::vector<std::pair<std::filesystem::file_time_type, std::string>> inputs;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(dir_ + "/home/" + user + "/dovecot.rawlog", error)) {
            if (entry.path().extension() == ".in")
                inputs.emplace_back(entry.last_write_time(error), entry.path().string());
        }
        std::sort(inputs.begin(), inputs.end());
        std::string text;
        bool all_ended = !inputs.empty();
        for (const auto& [ended, path] : inputs) {
            const std::string session = read_text_file(path);
            all_ended = all_ended && session.ends_with("QUIT\r\n");
            text += session;
        }
        if (all_ended || attempt == 100)
            return text;
        usleep(50 * 1000);
    }
}

std::string DovecotServer::log_text() const { return dir_.empty() ? "" : read_text_file(dir_ + "/dovecot.log"); }
