#pragma once
// Wrenly's state for one request, filled by the dispatcher's start-up steps
// and read by the handlers. Texts are cut to their capacities.

#include <string>

#include "toolkit/text.h"
#include "webmail/frontend/session_token.h"
#include "webmail/frontend/settings.h"

namespace wrenly {

struct RequestContext {
    char program_directory[kPathCapacity + 1] = "";  // ends with '/'
    char config_path[kPathCapacity + 1] = "";
    char log_path[kPathCapacity + 1] = "";
    char key_path[kPathCapacity + 1] = "";
    // Holds the list file paths and the style sheet URL as well.
    WebmailSettings settings;
    PageLayout layout = {780, 390, 117};
    char host_name[kTextCapacity + 1] = "";  // HTTP_HOST, else REMOTE_HOST
    char request_method[kTextCapacity + 1] = "";
    char client_address[kTextCapacity + 1] = "";
    char user_agent[kTextCapacity + 1] = "";
    const char* raw_query = "";  // QUERY_STRING as received
    char script_url[kTextCapacity + 1] = "";
    bool plain_browser = false;
    const char* session_token = "";  // once validated: the session's token issued now
    std::string issued_token;        // holds that token
    SessionCredentials credentials;  // empty without a valid token
};

// Who the client is, for the Send, Reply and Setup links.
struct ClientAccess {
    bool administrator = false;  // passes AdminFilter (false for an empty filter)
    bool sender = false;         // passes SMTPFilter (false for an empty filter)
};

// True when the request method is POST in any letter case.
bool is_post_request(const RequestContext& request);

// A number from the query (msg, top, startpos, start, range): absent_value
// when the key is absent or its value empty, 0 for text that is no number
// and for negative values.
int query_number(const char* name, int absent_value);

}  // namespace wrenly
