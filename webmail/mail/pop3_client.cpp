#include "webmail/mail/pop3_client.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/event_log.h"
#include "toolkit/text.h"

namespace wrenly {

namespace {

constexpr char kErrorStatus[] = "-ERR";
constexpr char kOkStatus[] = "+OK";
// The header block is all any caller uses; 0 body lines is accepted by
// every server.
constexpr int kTopBodyLines = 0;
constexpr char kPipeliningTag[] = "PIPELINING";
constexpr size_t kRetrieveBufferBytes = 64 * 1024;

// Commands whose reply is multi-line (RFC 1939, RFC 2449 for CAPA): always,
// or only when they have no argument.
struct MultilineCommand {
    const char* name;
    bool only_without_argument;
};
constexpr MultilineCommand kMultilineCommands[] = {
    {"TOP", false}, {"RETR", false}, {"CAPA", false}, {"LIST", true}, {"UIDL", true},
};

// Shared by all clients in the process. Pointers returned by read_multiline_reply point into it,
// so a caller must copy text it needs beyond the next multi-line call.
std::string g_multiline_result;

bool is_terminator(std::string_view line) { return line == ".\r\n" || line == ".\n"; }

// Does not ask for "+OK": a reply counts as success when it is not empty and holds no "-ERR"
// anywhere.
bool is_success(const char* reply) { return reply && *reply && !strstr(reply, kErrorStatus); }

// A line break inside a command would reach the server as a second command, whose extra reply
// would put each later reply out of step.
bool is_sendable(std::string_view command)
{
    return !command.empty() && command.size() < kCommandCapacity && is_single_line(command);
}

// Compares the word before the first space, ignoring case. "LIST" alone is multi-line, "LIST 3" is
// not, and "TOP 3 0" always is.
bool is_multiline_command(std::string_view command)
{
    const size_t space = command.find(' ');
    const std::string_view name = command.substr(0, space);
    for (const MultilineCommand& row : kMultilineCommands)
        if (name.size() == strlen(row.name) && strncasecmp(name.data(), row.name, name.size()) == 0)
            return !row.only_without_argument || space == std::string_view::npos;
    return false;
}

// The first word of a CAPA line (RFC 2449: a tag, then its parameters).
std::string_view capability_tag(std::string_view line)
{
    line = trimmed_line_breaks(line);
    return line.substr(0, line.find(' '));
}

// Room for a reply whose status line announces its size ("+OK 120 octets",
// as RFC 1939 shows and Dovecot sends), so that a large message is not
// copied each time the text outgrows its storage. Capped: the figure is
// the server's word and only a hint.
constexpr size_t kMaxAnnouncedBytes = size_t{256} << 20;

// "+OK 120 octets" loses its first three characters, then the spaces, and gives 120; a status
// without a leading number gives 0. The cap is tested after each digit, so the sum cannot overflow
// however long the number is.
size_t announced_size(std::string_view status)
{
    status.remove_prefix(std::min(status.size(), sizeof kOkStatus - 1));
    size_t size = 0;
    const size_t digits = status.find_first_not_of(' ');
    for (size_t i = digits; i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i) {
        size = size * 10 + static_cast<size_t>(status[i] - '0');
        if (size > kMaxAnnouncedBytes)
            return kMaxAnnouncedBytes;
    }
    return size;
}

// Room in a reply's limit past its announced size: dot-stuffing and line
// ends that the server counted otherwise.
constexpr size_t kAnnouncedMarginBytes = 64 * 1024;

// Reads the multi-line reply of a command just sent (RFC 1939 3: a status
// line, then data lines up to a line of one "."), handing the status line
// and every unstuffed data line to sink. False for a refused command, a
// status line holding "-ERR" or a reply cut short.
template <typename Sink>
bool read_multiline_data(SocketTransport& transport, Sink sink)
{
    bool status_read = false;
    bool refused = false;
    const size_t limit = transport.reply_limit();
    const bool whole = transport.read_reply(ReplyForm::kStatusThenData, [&](std::string_view line) {
        if (!status_read) {
            status_read = true;
            // No data follows a refusal.
            if (line.starts_with(kErrorStatus)) {
                refused = true;
                return ReplyLine::kLast;
            }
            if (!line.starts_with(kOkStatus))
                return ReplyLine::kOutOfStep;
            refused = line.find(kErrorStatus) != std::string_view::npos;
            // A message larger than the limit may come whole when the
            // server announced its size.
            const size_t announced = announced_size(line);
            if (announced > 0)
                transport.set_reply_limit(std::max(limit, announced + announced / 2 + kAnnouncedMarginBytes));
            sink(line);
            return ReplyLine::kMore;
        }
        if (is_terminator(line))
            return ReplyLine::kLast;
        // RFC 1939: a data line that starts with "." was sent with one more.
        if (line.starts_with('.'))
            line.remove_prefix(1);
        sink(line);
        return ReplyLine::kMore;
    });
    transport.set_reply_limit(limit);
    return whole && !refused;
}

// Sends command and reads its multi-line reply as read_multiline_data;
// also false for a command not sent.
template <typename Sink>
bool read_multiline(SocketTransport& transport, const char* command, Sink sink)
{
    if (!command || strlen(command) >= kCommandCapacity || transport.send_line(command) < 0)
        return false;
    return read_multiline_data(transport, sink);
}

std::string number_text(int n) { return std::to_string(n); }

}  // namespace

// Also the key under which a pipelined reply is found: text sent ahead must equal what pop3_top
// builds, for example "TOP 3 0".
std::string top_command(int n) { return "TOP " + number_text(n) + " " + number_text(kTopBodyLines); }

std::string numbered_command(const char* name, int n) { return std::string(name) + " " + number_text(n); }

Pop3Client::Pop3Client() { set_port(kPop3Port); }

Pop3Client::~Pop3Client()
{
    close_transport();
    clear_message_cache();
}

// A stored reply is used up without any traffic; otherwise the command is sent and one reply line
// awaited. Text from the store is moved into a member because the returned pointer must outlive
// this call; the next stored reply replaces it. command must not be null.
const char* Pop3Client::exchange(const char* command, bool log)
{
    if (log)
        log_command(command, "");
    KeptReply kept;
    if (take_kept_reply(command, &kept)) {
        kept_reply_text_ = std::move(kept.text);
        return kept.whole && is_success(kept_reply_text_.c_str()) ? kept_reply_text_.c_str() : nullptr;
    }
    if (send_line(command) < 0)
        return nullptr;
    const char* reply = receive_reply();
    return is_success(reply) ? reply : nullptr;
}

// A new user name ends the earlier login state, so the methods that need a login wait for the next
// successful PASS.
int Pop3Client::pop3_user(const char* user)
{
    logged_in_ = false;
    const char* reply = send_command_with_argument("USER", user);
    return reply && *reply && !find_text_nocase(reply, kErrorStatus) ? 1 : 0;
}

int Pop3Client::pop3_pass(const char* password)
{
    const char* reply = send_command_with_argument("PASS", password);
    logged_in_ = reply && *reply && !find_text_nocase(reply, kErrorStatus);
    return logged_in_ ? 1 : 0;
}

bool Pop3Client::is_logged_in() const { return logged_in_; }

// Reads the first number of a reply such as "+OK 2 320", here 2. A result of 0 stands for an empty
// mailbox as well as for a failed command or a missing login.
int Pop3Client::pop3_stat()
{
    if (!logged_in_)
        return 0;
    const char* reply = exchange("STAT", false);
    if (!reply || strlen(reply) < 3)
        return 0;
    const char* digits = reply + 3;
    while (*digits == ' ')
        ++digits;
    int count = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        // Tested before multiplying: the largest count let through is 214748363, and with one more
        // digit it still fits an int.
        if (count > (std::numeric_limits<int>::max() - 9) / 10)
            return 0;
        count = count * 10 + (*digits - '0');
    }
    return count;
}

// Zero or less asks for the whole listing, a multi-line reply; a message number gets a single
// line, which is why the two take different paths.
const char* Pop3Client::pop3_list(int n)
{
    if (n <= 0)
        return read_multiline_reply("LIST");
    return send_command(numbered_command("LIST", n).c_str());
}

const char* Pop3Client::pop3_top(int n)
{
    if (n <= 0 || !logged_in_)
        return nullptr;
    return read_multiline_reply(top_command(n).c_str());
}

const char* Pop3Client::pop3_retr(int n)
{
    if (n <= 0 || !logged_in_)
        return nullptr;
    return read_multiline_reply(("RETR " + number_text(n)).c_str());
}

int Pop3Client::pop3_dele(int n)
{
    if (n <= 0 || !logged_in_)
        return 0;
    return send_command_with_number("DELE", n) ? 1 : 0;
}

const char* Pop3Client::pop3_noop() { return send_command("NOOP"); }

// Clearing the cache also drops the command log path and switches the log off, so both must be set
// again before the client is reused.
void Pop3Client::pop3_quit()
{
    exchange("QUIT", false);
    logged_in_ = false;
    clear_message_cache();
}

int Pop3Client::pop3_capa()
{
    bool listed = false;
    // The status line passes through here too; its first word is "+OK" and so does not match.
    const bool whole = read_multiline(*this, "CAPA", [&listed](std::string_view line) {
        listed = listed || strcasecmp(std::string(capability_tag(line)).c_str(), kPipeliningTag) == 0;
    });
    // A list that was cut short does not count, even if PIPELINING had already been seen.
    pipelining_ = whole && listed;
    return whole ? 1 : 0;
}

Pop3Client::StlsStart Pop3Client::pop3_stls()
{
    // A server without CAPA offers nothing.
    if (!read_multiline_reply("CAPA") ||
        capability_line(std::string_view(multiline_result(), multiline_result_length()), 0, "STLS").empty())
        return StlsStart::kNotOffered;
    if (!send_command("STLS"))
        return StlsStart::kRefused;
    return start_tls() ? StlsStart::kStarted : StlsStart::kTlsFailed;
}

bool Pop3Client::can_pipeline() const { return pipelining_; }

// Splits the commands into batches and reads all replies of one before sending the next. If both
// ends kept writing while neither read, both could block. Commands that cannot be sent are skipped
// and get no stored reply.
void Pop3Client::send_pipelined(const std::vector<std::string>& commands)
{
    if (!pipelining_)
        return;
    std::vector<std::string> batch;
    size_t batch_bytes = 0;
    for (const std::string& command : commands) {
        if (!is_sendable(command))
            continue;
        const size_t line_bytes = command.size() + 2;
        // A batch still empty takes its command whatever the size, so no empty batch is sent. The
        // 2 added above is for the CR LF.
        if (!batch.empty() && line_bytes > kPipelineBatchBytes - batch_bytes) {
            read_pipelined_batch(batch);
            batch.clear();
            batch_bytes = 0;
        }
        batch.push_back(command);
        batch_bytes += line_bytes;
    }
    if (!batch.empty())
        read_pipelined_batch(batch);
}

void Pop3Client::read_pipelined_batch(const std::vector<std::string>& batch)
{
    std::string wire;
    for (const std::string& command : batch)
        wire += command + "\r\n";
    if (send_bytes(wire.data(), wire.size()) < 0)
        return;
    for (size_t i = 0; i < batch.size(); ++i) {
        // The server answers in order, so each reply is due a deadline
        // after the one before it.
        if (i > 0)
            start_deadline();
        KeptReply reply{batch[i], false, std::string()};
        // The form of the reply follows from the command, not from the reply itself. Reading a
        // multi-line reply as one line would leave its data to be taken for the answers to the
        // commands after it.
        if (is_multiline_command(batch[i])) {
            reply.whole = read_multiline_data(*this, [&reply](std::string_view line) { reply.text.append(line); });
        } else {
            const char* text = receive_reply();
            reply.whole = text != nullptr;
            reply.text = text ? text : "";
        }
        // A refused command on a working connection is stored as not whole, so asking again later
        // fails without traffic. Once the connection is unusable, this and the remaining commands
        // get no entry.
        if (!reply.whole && !is_usable())
            return;
        kept_replies_.push_back(std::move(reply));
    }
}

// The match is exact, including case. An entry is removed when taken, so it answers one call only,
// and equal commands are answered in the order they were sent.
bool Pop3Client::take_kept_reply(const char* command, KeptReply* reply)
{
    for (auto kept = kept_replies_.begin(); kept != kept_replies_.end(); ++kept) {
        if (kept->command == command) {
            *reply = std::move(*kept);
            kept_replies_.erase(kept);
            return true;
        }
    }
    return false;
}

const char* Pop3Client::send_command(const char* text)
{
    if (!text)
        return nullptr;
    const std::string_view command = trimmed_line_breaks(text);
    if (!is_sendable(command))
        return nullptr;
    // The view may end before the caller's terminator, so a copy is made to get a terminated
    // string.
    const std::string line(command);
    return exchange(line.c_str(), strncasecmp(line.c_str(), "noop", 4) != 0);
}

const char* Pop3Client::send_command_with_argument(const char* name, const char* argument)
{
    if (!name || !argument)
        return nullptr;
    // The 4 covers the space, CR, LF and closing NUL: "USER" with "bob" needs 4 + 3 + 4 = 11
    // characters.
    if (strlen(name) + strlen(argument) + 4 >= kCommandCapacity)
        return nullptr;
    // Refused before the log sees it.
    if (!is_single_line(name) || !is_single_line(argument))
        return nullptr;
    const std::string command = std::string(name) + " " + argument;
    // A password never reaches the log, even when the log is on early.
    return exchange(command.c_str(), strcasecmp(name, "PASS") != 0);
}

const char* Pop3Client::send_command_with_number(const char* name, int n)
{
    if (!name || strlen(name) >= kCommandNameCapacity)
        return nullptr;
    return send_command_with_argument(name, number_text(n).c_str());
}

const char* Pop3Client::read_multiline_reply(const char* command)
{
    // Cleared first, so that after a failure multiline_result does not show the text of an earlier
    // reply.
    g_multiline_result.clear();
    KeptReply kept;
    bool complete = false;
    if (command && take_kept_reply(command, &kept)) {
        complete = kept.whole;
        g_multiline_result = std::move(kept.text);
    } else {
        complete = read_multiline(*this, command, [](std::string_view line) {
            // True only for the status line, which always holds at least "+OK"; that is the line
            // that may announce the size.
            if (g_multiline_result.empty())
                g_multiline_result.reserve(line.size() + announced_size(line));
            g_multiline_result.append(line);
        });
    }
    if (!complete) {
        g_multiline_result.clear();
        return nullptr;
    }
    return g_multiline_result.c_str();
}

// The first line in the file is the server's status line, and it is included in the returned
// count. A result of 0 means failure but leaves the file in place, so its presence proves nothing.
long Pop3Client::retrieve_message_to_file(const char* path, int n)
{
    if (!path || !*path)
        return 0;
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    // Lines are short; a large buffer writes a large message in few calls.
    std::vector<char> buffer(kRetrieveBufferBytes);
    // stdio uses this memory until fclose, so buffer has to stay alive beyond that call.
    setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    long total = 0;
    bool written = true;
    // A failed write does not stop the read, so the dialogue stays in step.
    const bool complete = read_multiline(*this, ("RETR " + number_text(n)).c_str(), [&](std::string_view line) {
        written = written && fwrite(line.data(), 1, line.size(), file) == line.size();
        total += static_cast<long>(line.size());
    });
    // fclose comes first so that it runs even after a failed write. It flushes the last buffer, so
    // its own failure also means the file is incomplete.
    written = fclose(file) == 0 && written;
    return complete && written ? total : 0;
}

const char* Pop3Client::header_block(int n)
{
    if (n != header_cache_number_) {
        heap_string_free(&header_cache_);
        if (const char* reply = pop3_top(n)) {
            // A NUL byte in a header would end the cached text and hide
            // every header after it.
            std::string block(reply, multiline_result_length());
            std::replace(block.begin(), block.end(), '\0', ' ');
            heap_string_set(&header_cache_, block.c_str());
        }
        header_cache_number_ = n;
    }
    return header_cache_;
}

// From "+OK 3 1200" it skips the status and the message number and reads 1200. A result of 0 means
// the size is not known.
long Pop3Client::message_size_bytes(int n)
{
    if (n <= 0)
        return 0;
    const char* reply = pop3_list(n);
    if (!reply || strncasecmp(reply, "+OK ", 4) != 0)
        return 0;
    const char* space = strchr(reply + 4, ' ');
    if (!space)
        return 0;
    const long size = strtol(space, nullptr, 10);
    return size > 0 ? size : 0;
}

double Pop3Client::message_size_kb(int n)
{
    const long size = message_size_bytes(n);
    return size > 0 ? static_cast<double>(size) / 1024.0 : 0.0;
}

// A null or empty path keeps the present one. Nothing is logged until enable_command_log has been
// called as well.
void Pop3Client::set_command_log(const char* path)
{
    if (!path || !*path)
        return;
    heap_string_free(&command_log_path_);
    if (!heap_string_set(&command_log_path_, path))
        command_log_on_ = false;
}

void Pop3Client::enable_command_log() { command_log_on_ = true; }

void Pop3Client::log_command(const char* text, const char* extra)
{
    if (!command_log_on_ || !command_log_path_ || !text)
        return;
    // Stops at the first line break, so that one command makes one log entry.
    const std::string command(text, strcspn(text, "\r\n"));
    const char* address = server_address_text();
    log_event(LogEvent{command_log_path_, 1, address ? address : "", host_name(), command.c_str(), extra});
}

// Resets everything tied to one session. Message numbers hold only within a session, so stored
// headers and replies could otherwise answer for a different message in the next.
void Pop3Client::clear_message_cache()
{
    heap_string_free(&header_cache_);
    heap_string_free(&command_log_path_);
    header_cache_number_ = 0;
    logged_in_ = false;
    command_log_on_ = false;
    pipelining_ = false;
    kept_replies_.clear();
}

const char* multiline_result() { return g_multiline_result.c_str(); }

// Counts zero bytes within the reply as well, where strlen on the text would stop at the first.
size_t multiline_result_length() { return g_multiline_result.size(); }

}  // namespace wrenly
