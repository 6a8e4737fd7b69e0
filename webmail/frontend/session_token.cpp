#include "webmail/frontend/session_token.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sodium.h>
#include <strings.h>

#include "toolkit/date_time.h"
#include "toolkit/key_file.h"
#include "toolkit/tokens.h"

namespace wrenly {

namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyFileSize);
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kFieldCount = 7;
// Marker, timestamp, host, user, password, address and login timestamp,
// each ended by a NUL: no byte a browser can post inside a field is
// mistaken for the separator.
constexpr size_t kPlainCapacity =
    (sizeof kSessionMarker - 1) + 2 * kTimestampLength + 4 * kTextCapacity + kFieldCount;
constexpr size_t kSealedCapacity = kNonceSize + kPlainCapacity + kTagSize;
constexpr size_t kTokenCapacity = 2 * kSealedCapacity;

char g_key_path[kPathCapacity + 1] = "";
unsigned char g_key[kKeyFileSize];
bool g_key_loaded = false;
char g_token[kTokenCapacity + 1];

// Fields of an opened token, 1-based as the format counts them.
struct OpenedToken {
    int count = 0;
    char field[kFieldCount + 1][kTextCapacity + 1] = {};
};

bool ensure_key()
{
    if (!g_key_loaded) {
        g_key_loaded = load_or_create_key(g_key_path, g_key);
    }
    return g_key_loaded;
}

bool is_hex_text(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (std::strchr("0123456789ABCDEFabcdef", text[i]) == nullptr) {
            return false;
        }
    }
    return true;
}

// Splits the opened plain text at each NUL into token->field[1..7]; an empty
// field keeps its place.
void split_plain_text(const char* plain, size_t length, OpenedToken* token)
{
    size_t start = 0;
    while (start < length && token->count < kFieldCount) {
        const char* end = static_cast<const char*>(std::memchr(plain + start, '\0', length - start));
        if (end == nullptr) {
            break;
        }
        ++token->count;
        copy_bounded(token->field[token->count], plain + start, kTextCapacity);
        start = static_cast<size_t>(end - plain) + 1;
    }
}

// Opens a token; false for one that is not even-length hexadecimal of a
// possible size, or that fails authentication under this installation's key.
bool open_token(const char* token, OpenedToken* opened)
{
    const size_t length = token ? std::strlen(token) : 0;
    if (length % 2 != 0 || length < 2 * (kNonceSize + kTagSize) || length > kTokenCapacity ||
        !is_hex_text(token, length) || !ensure_key()) {
        return false;
    }
    const unsigned char* sealed = reinterpret_cast<const unsigned char*>(hex_decode_text(token));
    if (sealed == nullptr) {
        return false;
    }
    const size_t sealed_length = length / 2;
    unsigned char plain[kPlainCapacity + 1];
    unsigned long long plain_length = 0;
    const bool opens = crypto_aead_xchacha20poly1305_ietf_decrypt(
                           plain, &plain_length, nullptr, sealed + kNonceSize, sealed_length - kNonceSize,
                           nullptr, 0, sealed, g_key) == 0;
    if (opens) {
        split_plain_text(reinterpret_cast<const char*>(plain), plain_length, opened);
    }
    sodium_memzero(plain, sizeof plain);
    return opens;
}

// The session's login time; a token without one logged in when it was
// issued.
const char* login_time_field(const OpenedToken& opened)
{
    return opened.count >= 7 && opened.field[7][0] != '\0' ? opened.field[7] : opened.field[2];
}

// Appends text and its terminating NUL at *length; plain holds
// kPlainCapacity bytes, which every field at its capacity fits.
void append_field(char* plain, size_t* length, const char* text)
{
    const size_t size = strnlen(text, kTextCapacity);
    std::memcpy(plain + *length, text, size);
    plain[*length + size] = '\0';
    *length += size + 1;
}

}  // namespace

void set_session_key_path(const char* key_path)
{
    copy_bounded(g_key_path, key_path, kPathCapacity);
    g_key_loaded = false;
}

const char* local_timestamp() { return format_time("YmdHis", now_epoch()); }

const char* seal_session_token(const SessionCredentials& credentials)
{
    if (!ensure_key()) {
        return nullptr;
    }
    char plain[kPlainCapacity];
    size_t plain_length = 0;
    const char* fields[] = {kSessionMarker,       credentials.timestamp,      credentials.host,
                            credentials.user,     credentials.password,       credentials.client_address,
                            credentials.login_timestamp};
    for (const char* field : fields) {
        append_field(plain, &plain_length, field);
    }
    unsigned char sealed[kSealedCapacity];
    randombytes_buf(sealed, kNonceSize);
    unsigned long long sealed_length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed + kNonceSize, &sealed_length,
                                               reinterpret_cast<const unsigned char*>(plain), plain_length,
                                               nullptr, 0, nullptr, sealed, g_key);
    sodium_memzero(plain, sizeof plain);
    const char* hex =
        hex_encode_bytes(reinterpret_cast<const char*>(sealed), static_cast<int>(kNonceSize + sealed_length));
    if (hex == nullptr) {
        return nullptr;
    }
    copy_bounded(g_token, hex, static_cast<int>(kTokenCapacity));
    return g_token;
}

const char* make_session_token(const char* host, const char* user, const char* password,
                               const char* client_address)
{
    SessionCredentials credentials;
    copy_bounded(credentials.timestamp, local_timestamp(), kTimestampLength);
    copy_bounded(credentials.login_timestamp, credentials.timestamp, kTimestampLength);
    copy_bounded(credentials.host, host, kTextCapacity);
    copy_bounded(credentials.user, user, kTextCapacity);
    copy_bounded(credentials.password, password, kTextCapacity);
    copy_bounded(credentials.client_address, client_address, kTextCapacity);
    const char* token = seal_session_token(credentials);
    sodium_memzero(credentials.password, sizeof credentials.password);
    return token;
}

const char* refreshed_session_token(const SessionCredentials& credentials)
{
    SessionCredentials fresh = credentials;
    copy_bounded(fresh.timestamp, local_timestamp(), kTimestampLength);
    const char* token = seal_session_token(fresh);
    sodium_memzero(fresh.password, sizeof fresh.password);
    return token;
}

SessionCheck check_session_fields(const char* token, double timeout, double lifetime, const char* client_address,
                                  std::time_t now)
{
    if (token == nullptr || *token == '\0') {
        return SessionCheck::Expired;
    }
    OpenedToken opened;
    SessionCheck result = SessionCheck::Valid;
    if (!open_token(token, &opened) || opened.count < 1 || strcasecmp(opened.field[1], kSessionMarker) != 0) {
        result = SessionCheck::InvalidMarker;
    } else if (opened.count < 2) {
        result = SessionCheck::Expired;
    } else if (opened.count < 6) {
        result = SessionCheck::NoAddress;
    } else {
        const char* login = login_time_field(opened);
        const bool idle_too_long = static_cast<double>(now - parse_timestamp14(opened.field[2])) > timeout;
        const bool too_old = static_cast<double>(now - parse_timestamp14(login)) > lifetime;
        if (std::strcmp(opened.field[6], client_address ? client_address : "") != 0 || idle_too_long || too_old)
            result = SessionCheck::Expired;
    }
    sodium_memzero(&opened, sizeof opened);
    return result;
}

int decode_session_credentials(const char* token, SessionCredentials* credentials)
{
    *credentials = SessionCredentials{};
    OpenedToken opened;
    const bool usable = open_token(token, &opened) && opened.count >= 2;
    if (usable) {
        copy_bounded(credentials->timestamp, opened.field[2], kTimestampLength);
        copy_bounded(credentials->host, opened.field[3], kTextCapacity);
        copy_bounded(credentials->user, opened.field[4], kTextCapacity);
        copy_bounded(credentials->password, opened.field[5], kTextCapacity);
        copy_bounded(credentials->client_address, opened.field[6], kTextCapacity);
        copy_bounded(credentials->login_timestamp, login_time_field(opened), kTimestampLength);
    }
    sodium_memzero(&opened, sizeof opened);
    return usable ? 1 : 0;
}

}  // namespace wrenly
