/*
 * Builds a throwaway installation of the program and runs it once per request with a CGI
 * environment. make_wrenly_mail_site must come first, as the other functions take the directory
 * and program path from the site it fills. GET and POST both end in run_wrenly, which supplies the
 * default environment and runs in the site's directory.
 */
#include "tests/support/wrenly_mail_site.h"

#include <vector>

#include "tests/support/program_copy.h"
#include "tests/support/scratch_dir.h"
#include "webmail/frontend/session_token.h"

bool make_wrenly_mail_site(WrenlyMailSite* site, int pop3_port, const std::string& extra_config)
{
    site->dir = make_scratch_dir();
    if (site->dir.empty()) {
        return false;
    }
    site->program = copy_program("wrenly", site->dir);
    write_text_file(site->dir + "/Wrenly.ini",
                    "[Config]\nPOPPort=" + std::to_string(pop3_port) + "\n" + extra_config);
    // When the copy fails the directory is already there and dir stays set, so
    // remove_wrenly_mail_site still has to be called.
    return !site->program.empty();
}

void remove_wrenly_mail_site(WrenlyMailSite* site)
{
    // A site that was never made, or is already removed, has an empty dir; clearing both fields
    // below makes a second call do nothing.
    if (!site->dir.empty()) {
        remove_scratch_dir(site->dir);
    }
    site->dir.clear();
    site->program.clear();
}

std::string wrenly_session_token(const WrenlyMailSite& site, const std::string& user, const std::string& password,
                                 const std::string& client_address, const std::string& host)
{
    // Set before each token, so that tokens for different sites in one process use their own
    // site's key file.
    wrenly::set_session_key_path((site.dir + "/" + wrenly::kSessionKeyFileName).c_str());
    const char* token =
        wrenly::make_session_token(host.c_str(), user.c_str(), password.c_str(), client_address.c_str());
    return token ? token : "";
}

namespace {

ChildResult run_wrenly(const WrenlyMailSite& site, const std::string& query,
                       const std::map<std::string, std::string>& changes, const std::string& body)
{
    const std::map<std::string, std::string> env = {
        {"REQUEST_METHOD", "GET"}, {"HTTP_HOST", "localhost"},       {"REMOTE_ADDR", "127.0.0.1"},
        {"QUERY_STRING", query},   {"SCRIPT_NAME", "/cgi-bin/wrenly"}, {"TMPDIR", site.dir},
    };
    return run_with_environment(site.program, env, changes, body, site.dir);
}

}  // namespace

ChildResult run_wrenly_get(const WrenlyMailSite& site, const std::string& query,
                           const std::map<std::string, std::string>& changes)
{
    return run_wrenly(site, query, changes, "");
}

ChildResult run_wrenly_post(const WrenlyMailSite& site, const std::string& query, const std::string& content_type,
                            const std::string& body, const std::map<std::string, std::string>& changes)
{
    // The POST entries go to run_wrenly as changes, replacing its GET defaults. The caller's own
    // changes are laid over them first and win: {"CONTENT_LENGTH", "9"} with a body of 5 bytes
    // sends 9.
    std::map<std::string, std::string> env = {
        {"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", content_type},
        {"CONTENT_LENGTH", std::to_string(body.size())},
    };
    for (const auto& [name, value] : changes) {
        env[name] = value;
    }
    return run_wrenly(site, query, env, body);
}
