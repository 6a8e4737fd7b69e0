#pragma once
// The session token: host, user and password sealed together with the
// login time and the client address under the installation's key, carried
// as uppercase hexadecimal in the query key sess.
//
// Plain text inside the seal: marker, yyyymmddhhmmss (when the token was
// issued), host, user, password, client address and yyyymmddhhmmss (when
// the session logged in), each ended by a NUL byte, so any character a
// browser can post (NUL aside) travels inside a field and an empty field
// keeps its place. Every page issues a fresh token of its session, so the
// first time is when the session was last used.

#include <ctime>

#include "toolkit/text.h"

namespace wrenly {

inline constexpr char kSessionMarker[] = "WR";
inline constexpr char kSessionKeyFileName[] = "Wrenly.key";
inline constexpr int kTimestampLength = 14;

struct SessionCredentials {
    char timestamp[kTimestampLength + 1] = "";        // issued
    char login_timestamp[kTimestampLength + 1] = "";  // the session's login; a token without one: its timestamp
    char host[kTextCapacity + 1] = "";
    char user[kTextCapacity + 1] = "";
    char password[kTextCapacity + 1] = "";
    char client_address[kTextCapacity + 1] = "";
};

enum class SessionCheck {
    Valid,
    Expired,        // absent, no timestamp, another address, idle too long or past its lifetime
    InvalidMarker,  // does not open, or opens to a wrong marker
    NoAddress,      // opens, but the client address field is missing
};

// Names the key file used by the operations below (normally the program
// directory + kSessionKeyFileName). The key is read, or made with mode 0600
// when the file does not exist, on first use; a request that races another
// one's first use reads the key the other one stored.
void set_session_key_path(const char* key_path);

// The current local time as 14 digits, in a shared buffer.
const char* local_timestamp();

// Seals the credentials as they stand (timestamp included) and returns the
// token in a module buffer that the next call replaces. Null when the key
// can neither be read nor made, or memory runs out.
const char* seal_session_token(const SessionCredentials& credentials);

// seal_session_token with the current local time as both times.
const char* make_session_token(const char* host, const char* user, const char* password,
                               const char* client_address);

// The token of the same session issued now (its login time kept), in the
// module buffer of seal_session_token; null as there.
const char* refreshed_session_token(const SessionCredentials& credentials);

// Checks a token against the client address, the idle timeout (seconds)
// and the session's lifetime (seconds) at the time now: valid while
// now - issue time <= timeout and now - login time <= lifetime.
SessionCheck check_session_fields(const char* token, double timeout, double lifetime, const char* client_address,
                                  std::time_t now);

// Opens the token and copies host, user and password (cut to 256) into
// credentials. 1 when it opens with a marker and a timestamp; 0 otherwise
// (credentials emptied).
int decode_session_credentials(const char* token, SessionCredentials* credentials);

}  // namespace wrenly
