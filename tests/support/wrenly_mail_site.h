#pragma once
// A Wrenly installation for tests against a POP3 server: a copy of the
// program in a scratch directory, a Wrenly.ini naming the server's port,
// session tokens sealed with the installation's key, and GET requests run
// as a web server runs them (from 127.0.0.1 unless told otherwise).

#include <map>
#include <string>

#include "tests/support/child_process.h"

struct WrenlyMailSite {
    std::string dir;
    std::string program;
};

// Creates the directory, copies the program and writes [Config] with
// POPPort and the extra lines (each ending in "\n"). False on failure.
bool make_wrenly_mail_site(WrenlyMailSite* site, int pop3_port, const std::string& extra_config = "");
void remove_wrenly_mail_site(WrenlyMailSite* site);

// A fresh token for user and password on the POP3 server host (by default
// 127.0.0.1), bound to the client address.
std::string wrenly_session_token(const WrenlyMailSite& site, const std::string& user, const std::string& password,
                                 const std::string& client_address = "127.0.0.1",
                                 const std::string& host = "127.0.0.1");

// A GET with the query; environment entries in changes replace the
// defaults (REMOTE_ADDR 127.0.0.1, HTTP_HOST localhost, SCRIPT_NAME
// /cgi-bin/wrenly).
ChildResult run_wrenly_get(const WrenlyMailSite& site, const std::string& query,
                           const std::map<std::string, std::string>& changes = {});

// A POST of body with the content type (and its CONTENT_LENGTH); otherwise
// as run_wrenly_get.
ChildResult run_wrenly_post(const WrenlyMailSite& site, const std::string& query, const std::string& content_type,
                            const std::string& body, const std::map<std::string, std::string>& changes = {});
