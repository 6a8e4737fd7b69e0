#include "webmail/mail/socket_transport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace wrenly {

bool is_single_line(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

std::string_view trimmed_line_breaks(std::string_view text)
{
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> capability_line(std::string_view reply, size_t skip, std::string_view keyword)
{
    std::vector<std::string_view> words;
    while (!reply.empty() && words.empty()) {
        const size_t end = reply.find('\n');
        std::string_view line = trimmed_line_breaks(reply.substr(0, end));
        reply.remove_prefix(end == std::string_view::npos ? reply.size() : end + 1);
        if (line.size() < skip)
            continue;
        line.remove_prefix(skip);
        const std::string_view first = line.substr(0, line.find(' '));
        if (first.size() != keyword.size() || strncasecmp(first.data(), keyword.data(), first.size()) != 0)
            continue;
        for (size_t start = 0; start < line.size();) {
            const size_t space = line.find(' ', start);
            const size_t stop = space == std::string_view::npos ? line.size() : space;
            if (stop > start)
                words.push_back(line.substr(start, stop - start));
            start = stop + 1;
        }
    }
    return words;
}

SocketTransport::SocketTransport()
{
    buffer_ = static_cast<char*>(calloc(kReplyCapacity + 1, 1));
}

SocketTransport::~SocketTransport()
{
    close_transport();
    free(buffer_);
}

void SocketTransport::set_port(int port) { port_ = port; }

void SocketTransport::set_host(const char* name) { host_ = name ? name : ""; }

void SocketTransport::set_reply_deadline(int seconds) { deadline_seconds_ = seconds < 1 ? 1 : seconds; }

void SocketTransport::set_tls_ca_file(const char* path) { ca_file_ = path ? path : ""; }

void SocketTransport::set_reply_limit(size_t bytes) { reply_limit_ = bytes; }

size_t SocketTransport::reply_limit() const { return reply_limit_; }

void SocketTransport::start_deadline() { deadline_ms_ = socket_deadline_after(deadline_seconds_); }

void SocketTransport::fail(int error)
{
    if (error != 0)
        last_error_ = error;
    usable_ = false;
}

int SocketTransport::connect_to_server()
{
    close_transport();
    address_resolved_ = false;
    tls_failure_.clear();
    tls_certificate_refused_ = false;
    if (!buffer_)
        return 0;
    const SocketConnection connection = socket_connect_by_name(host_.c_str(), port_, deadline_seconds_);
    address_resolved_ = connection.resolved;
    server_address_ = connection.address_text;
    if (connection.socket < 0) {
        fail(connection.error);
        return 0;
    }
    socket_ = connection.socket;
    // The connect's deadline runs on into the greeting.
    deadline_ms_ = connection.deadline_ms;
    usable_ = true;
    return 1;
}

bool SocketTransport::wait_readable()
{
    if (!usable_)
        return false;
    return held_end_ > held_start_ || socket_wait_readable(socket_, tls_, deadline_ms_) == 0;
}

int SocketTransport::receive_chunk()
{
    if (!buffer_ || !usable_)
        return -1;
    if (held_start_ > 0) {
        memmove(buffer_, buffer_ + held_start_, held_end_ - held_start_);
        held_end_ -= held_start_;
        held_start_ = 0;
    }
    const size_t room = kReplyCapacity - held_end_;
    if (room == 0)
        return -1;
    int error = 0;
    const long count = socket_receive_by(socket_, tls_, buffer_ + held_end_, room, deadline_ms_, &error);
    if (count < 0) {
        fail(error);
        return -1;
    }
    if (count == 0) {
        fail(0);
        return 0;
    }
    held_end_ += static_cast<size_t>(count);
    buffer_[held_end_] = '\0';
    return static_cast<int>(count);
}

SocketTransport::LineStatus SocketTransport::read_line(std::string_view* line)
{
    spill_.clear();
    for (;;) {
        const char* start = buffer_ + held_start_;
        const size_t held = held_end_ - held_start_;
        const char* end = held ? static_cast<const char*>(memchr(start, '\n', held)) : nullptr;
        const size_t arrived = end ? static_cast<size_t>(end - start) + 1 : held;
        if (spill_.size() + arrived > kMaxReplyLineBytes) {
            fail(EMSGSIZE);
            return LineStatus::kFailed;
        }
        if (end) {
            held_start_ += arrived;
            if (spill_.empty()) {
                *line = std::string_view(start, arrived);
            } else {
                spill_.append(start, arrived);
                *line = spill_;
            }
            return LineStatus::kLine;
        }
        spill_.append(start, held);
        held_start_ = held_end_ = 0;
        const int count = receive_chunk();
        if (count == 0)
            return LineStatus::kClosed;
        if (count < 0)
            return last_error_ == ETIMEDOUT ? LineStatus::kTimedOut : LineStatus::kFailed;
    }
}

bool SocketTransport::is_last_reply_line(std::string_view) const { return true; }

bool SocketTransport::read_reply(ReplyForm form, const ReplyLineHandler& on_line)
{
    bool status_line = true;
    ReplyLine verdict = ReplyLine::kMore;
    size_t reply_bytes = 0;
    while (verdict == ReplyLine::kMore) {
        std::string_view line;
        if (read_line(&line) != LineStatus::kLine)
            return false;
        reply_bytes += line.size();
        if (reply_bytes > reply_limit_) {
            fail(EMSGSIZE);
            return false;
        }
        // A status line is text; a NUL byte means the peer is no mail server
        // or the reply is damaged, and a C-string reader would cut it there.
        if (status_line && line.find('\0') != std::string_view::npos) {
            fail(EINVAL);
            return false;
        }
        verdict = on_line(line);
        status_line = form == ReplyForm::kStatusLines;
    }
    if (verdict == ReplyLine::kOutOfStep) {
        close_transport();
        return false;
    }
    return true;
}

const char* SocketTransport::receive_reply()
{
    reply_.clear();
    const bool whole = read_reply(ReplyForm::kStatusLines, [this](std::string_view line) {
        reply_.append(line);
        return is_last_reply_line(line) ? ReplyLine::kLast : ReplyLine::kMore;
    });
    return whole ? reply_.c_str() : nullptr;
}

long SocketTransport::send_bytes(const char* bytes, size_t length)
{
    if (!bytes || length == 0 || !usable_)
        return -1;
    start_deadline();
    int error = 0;
    const long sent = socket_send_all(socket_, tls_, bytes, length, deadline_ms_, &error);
    if (sent < 0) {
        fail(error);
        return -1;
    }
    // The reply's time starts once the whole request is out.
    start_deadline();
    return sent;
}

long SocketTransport::send_text(const char* text) { return text ? send_bytes(text, strlen(text)) : -1; }

long SocketTransport::send_line(std::string_view line)
{
    if (line.empty() || !is_single_line(line))
        return -1;
    const std::string wire = std::string(line) + "\r\n";
    return send_bytes(wire.data(), wire.size());
}

const char* SocketTransport::send_and_receive(const char* text)
{
    if (send_text(text) < 0)
        return nullptr;
    return receive_reply();
}

const char* SocketTransport::connect_and_read_greeting(bool tls_first)
{
    if (!connect_to_server() || (tls_first && !start_tls()))
        return nullptr;
    return receive_reply();
}

bool SocketTransport::start_tls()
{
    if (!usable_ || tls_)
        return false;
    held_start_ = held_end_ = 0;
    start_deadline();
    const SocketTlsStart start = socket_start_tls(socket_, host_.c_str(), ca_file_.c_str(), deadline_ms_);
    if (!start.tls) {
        tls_failure_ = start.failure;
        tls_certificate_refused_ = start.certificate_refused;
        fail(EPROTO);
        close_transport();
        return false;
    }
    tls_ = start.tls;
    start_deadline();
    return true;
}

bool SocketTransport::is_tls_on() const { return tls_ != nullptr; }

bool SocketTransport::has_tls_failure() const { return !tls_failure_.empty(); }

std::string SocketTransport::tls_failure_message() const
{
    if (tls_failure_.empty())
        return "";
    return (tls_certificate_refused_ ? "The mail server's certificate could not be verified: "
                                     : "No secure connection could be made to the mail server: ") +
           tls_failure_;
}

const char* SocketTransport::server_address_text() { return address_resolved_ ? server_address_.c_str() : nullptr; }

const char* SocketTransport::host_name() const { return host_.c_str(); }

const char* SocketTransport::reply_buffer() const { return reply_.c_str(); }

bool SocketTransport::is_usable() const { return usable_; }

int SocketTransport::last_socket_error() const { return last_error_; }

void SocketTransport::close_transport()
{
    socket_end_tls(tls_);
    tls_ = nullptr;
    socket_close(socket_);
    socket_ = -1;
    usable_ = false;
    held_start_ = held_end_ = 0;
}

}  // namespace wrenly
