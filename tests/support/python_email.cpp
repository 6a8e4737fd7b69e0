#include "tests/support/python_email.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// One "key hex-of-UTF-8-value" line per value, so that no value can break
// the line format.
constexpr char kParseScript[] = R"PY(
import sys, email, email.policy, email.utils
msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
def put(key, value):
    print(key, str(value).encode('utf-8', 'surrogateescape').hex())
defects = []
for part in msg.walk():
    defects += [type(d).__name__ for d in part.defects]
    for name, value in part.items():
        defects += [type(d).__name__ + '@' + name for d in getattr(value, 'defects', ())]
put('defects', ' '.join(defects))
put('subject', msg['Subject'] or '')
for key in ('From', 'To', 'CC'):
    for a in (msg[key].addresses if msg[key] is not None else ()):
        put(key.lower(), (a.display_name + ' ' if a.display_name else '') + '<' + a.username + '@' + a.domain + '>')
date = email.utils.parsedate_to_datetime(str(msg['Date']))
put('date', int(date.timestamp()))
put('date_offset', int(date.utcoffset().total_seconds()))
text = next(p for p in msg.walk() if p.get_content_type() == 'text/plain')
put('text', text.get_content().replace('\r\n', '\n'))
put('transfer_encoding', text['Content-Transfer-Encoding'] or '')
for part in msg.iter_attachments():
    put('attachment_name', part.get_filename() or '')
    put('attachment_type', part.get_content_type())
    print('attachment_bytes', part.get_payload(decode=True).hex())
)PY";

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += static_cast<char>(std::strtol(hex.substr(at, 2).c_str(), nullptr, 16));
    return bytes;
}

}  // namespace

PythonMail parse_with_python_email(const std::string& data)
{
    PythonMail mail;
    const ChildResult result = run_in_child(
        [] {
            execl(kPython, kPython, "-c", kParseScript, static_cast<char*>(nullptr));
            std::_Exit(127);
        },
        data);
    if (!result.exited || result.exit_code != 0) {
        mail.error = result.err;
        return mail;
    }
    std::istringstream lines(result.out);
    std::string key, hex;
    while (lines >> key) {
        // An empty value leaves the hex field blank.
        hex.clear();
        if (lines.peek() == ' ') {
            lines.get();
            if (lines.peek() != '\n')
                lines >> hex;
        }
        const std::string value = from_hex(hex);
        if (key == "defects")
            mail.defects = value;
        else if (key == "subject")
            mail.subject = value;
        else if (key == "from")
            mail.from.push_back(value);
        else if (key == "to")
            mail.to.push_back(value);
        else if (key == "cc")
            mail.cc.push_back(value);
        else if (key == "date")
            mail.date = std::stoll(value);
        else if (key == "date_offset")
            mail.date_offset = std::stoll(value);
        else if (key == "text")
            mail.text = value;
        else if (key == "transfer_encoding")
            mail.transfer_encoding = value;
        else if (key == "attachment_name")
            mail.attachments.push_back({value, "", ""});
        else if (key == "attachment_type" && !mail.attachments.empty())
            mail.attachments.back().type = value;
        else if (key == "attachment_bytes" && !mail.attachments.empty())
            mail.attachments.back().bytes = value;
    }
    mail.parsed = true;
    return mail;
}

void add_emat_files(MultipartForm* form, const std::vector<PythonAttachment>& files)
{
    std::string parts;
    for (const PythonAttachment& file : files)
        parts += "--" + form->boundary + "\r\nContent-Disposition: form-data; name=\"emat\"; filename=\"" +
                 file.name + "\"\r\nContent-Type: " + file.type + "\r\n\r\n" + file.bytes + "\r\n";
    form->body.insert(form->body.size() - form->boundary.size() - 6, parts);
}
