#include "tests/support/smtp_sink.h"


#include <algorithm>
#include <filesystem>

#include "tests/support/loopback.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// Each message becomes one file: header lines "helo", "from", "rcpt",
// "refused" with their values, an empty line, then the data. Written under
// a temporary name and renamed, so a reader never sees half a message.
// Arguments: port, mail directory, then optionally certificate, key,
// "starttls" or "tls", AUTH user, password, "any" or "login-only".
constexpr char kSinkScript[] = R"PY(
import asyncio, os, re, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

port, outdir = int(sys.argv[1]), sys.argv[2]
cert, key, tls_mode, user, password, mechanisms = (sys.argv[3:] + [''] * 6)[:6]
commands_file = os.path.join(os.path.dirname(outdir), 'commands.log')
wire_file = os.path.join(os.path.dirname(outdir), 'wire.log')

def record(line, path=commands_file):
    with open(path, 'a') as f:
        f.write(line + '\n')

# Postfix with strict_rfc821_envelopes: a path must be in angle brackets,
# with nothing but parameters after it.
STRICT_PATHS = {'MAIL': ('FROM:', '501 5.1.7 Bad sender address syntax'),
                'RCPT': ('TO:', '501 5.1.3 Bad recipient address syntax')}

def is_strict_path(keyword, arg):
    return re.fullmatch(keyword + r' *<[^<> ]*>( +[^ ].*)?', arg or '', re.IGNORECASE) is not None

class RecordingSMTP(SMTP):
    def over_tls(self):
        return self.transport.get_extra_info('sslcontext') is not None

def recorded(name):
    original = getattr(SMTP, 'smtp_' + name)
    async def command(self, arg):
        record(name + (' tls' if self.over_tls() else ' clear'))
        record(name if name == 'AUTH' or not arg else name + ' ' + arg, wire_file)
        if name in STRICT_PATHS and not is_strict_path(STRICT_PATHS[name][0], arg):
            await self.push(STRICT_PATHS[name][1])
            return
        return await original(self, arg)
    return command

for name in ('HELO', 'EHLO', 'STARTTLS', 'AUTH', 'MAIL', 'RCPT', 'DATA', 'RSET', 'QUIT'):
    setattr(RecordingSMTP, 'smtp_' + name, recorded(name))

def authenticate(server, session, envelope, mechanism, auth_data):
    accepted = auth_data.login == user.encode() and auth_data.password == password.encode()
    record('AUTH ' + mechanism + (' accepted' if accepted else ' refused'))
    return AuthResult(success=accepted, handled=False)

context = None
if cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

class SinkController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, **self.SMTP_kwargs)

class Sink:
    def __init__(self):
        self.count = 0
    async def handle_HELO(self, server, session, envelope, hostname):
        session.host_name = hostname
        envelope.refused = []
        return '250 {}'.format(server.hostname)
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address.startswith('refused'):
            return '553 5.7.1 <{}>: Sender address rejected: not owned by user'.format(address)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return '250 OK'
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith('refused'):
            if not hasattr(envelope, 'refused'):
                envelope.refused = []
            envelope.refused.append(address)
            return '550 5.1.1 <{}>: Recipient address rejected: User unknown'.format(address)
        envelope.rcpt_tos.append(address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        for address in envelope.rcpt_tos:
            if address.startswith('rejected'):
                return '554 5.7.1 <{}>: Message content & "links" rejected'.format(address)
        self.count += 1
        lines = ['helo ' + (session.host_name or ''), 'from ' + (envelope.mail_from or '')]
        lines += ['rcpt ' + a for a in envelope.rcpt_tos]
        lines += ['refused ' + a for a in getattr(envelope, 'refused', [])]
        head = ('\n'.join(lines) + '\n\n').encode('utf-8', 'surrogateescape')
        name = os.path.join(outdir, '%06d.mail' % self.count)
        with open(name + '.tmp', 'wb') as f:
            f.write(head + envelope.original_content)
        os.rename(name + '.tmp', name)
        return '250 2.0.0 Message accepted'

options = {}
if context and tls_mode == 'starttls':
    options['tls_context'] = context
if user:
    options.update(authenticator=authenticate, auth_require_tls=False)
    if mechanisms == 'login-only':
        options['auth_exclude_mechanism'] = ['PLAIN']
controller = SinkController(Sink(), hostname='127.0.0.1', port=port, ready_timeout=10,
                            ssl_context=context if tls_mode == 'tls' else None, **options)
controller.start()
sys.stderr.write('listening on %d\n' % port)
sys.stderr.flush()
try:
    while True:
        asyncio.run(asyncio.sleep(3600))
finally:
    controller.stop()
)PY";

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

ReceivedMail parse_mail_file(const std::string& content)
{
    ReceivedMail mail;
    const size_t head_end = content.find("\n\n");
    if (head_end == std::string::npos)
        return mail;
    for (const std::string& line : split_lines(content.substr(0, head_end + 1))) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "helo")
            mail.helo = value;
        else if (key == "from")
            mail.mail_from = value;
        else if (key == "rcpt")
            mail.recipients.push_back(value);
        else if (key == "refused")
            mail.refused.push_back(value);
    }
    mail.data = content.substr(head_end + 2);
    return mail;
}

}  // namespace

SmtpSink::~SmtpSink() { stop(); }

bool SmtpSink::start(const SmtpSinkOptions& options)
{
    dir_ = make_scratch_dir();
    if (dir_.empty())
        return false;
    port_ = free_loopback_port();
    const std::string script = dir_ + "/sink.py";
    write_text_file(script, kSinkScript);
    std::filesystem::create_directory(dir_ + "/mail");
    std::vector<std::string> arguments = {script, std::to_string(port_), dir_ + "/mail"};
    if (!options.certificate_path.empty() || !options.auth_user.empty()) {
        arguments.insert(arguments.end(), {options.certificate_path, options.key_path,
                                           options.tls_first ? "tls" : "starttls", options.auth_user,
                                           options.auth_password, options.login_only ? "login-only" : "any"});
    }
    return start_server_process(kPython, arguments, dir_ + "/sink.log", port_, &pid_);
}

void SmtpSink::stop() { stop_server_process(&pid_, &dir_); }

std::vector<ReceivedMail> SmtpSink::received() const
{
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/mail", error)) {
        if (entry.path().extension() == ".mail")
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<ReceivedMail> mails;
    for (const std::string& path : paths)
        mails.push_back(parse_mail_file(read_text_file(path)));
    return mails;
}

std::vector<std::string> SmtpSink::commands() const { return split_lines(read_text_file(dir_ + "/commands.log")); }

std::vector<std::string> SmtpSink::command_lines() const { return split_lines(read_text_file(dir_ + "/wire.log")); }

std::string SmtpSink::log_text() const { return dir_.empty() ? "" : read_text_file(dir_ + "/sink.log"); }

std::vector<std::string> header_lines(const std::string& data)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = data.find("\r\n", start)) != std::string::npos && end != start; start = end + 2) {
        const std::string line = data.substr(start, end - start);
        if (!lines.empty() && line.starts_with(" "))
            lines.back() += "\r\n" + line;
        else
            lines.push_back(line);
    }
    return lines;
}
