#include "tests/support/python_email.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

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
for key in ('Message-ID', 'In-Reply-To', 'References'):
    put(key.lower(), msg[key] or '')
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

// The oracle of the message page, in the same line format.
constexpr char kViewScript[] = R"PY(
import sys, re, email, email.policy
from email.parser import BytesParser
from html.parser import HTMLParser
source = sys.stdin.buffer.read()
msg = BytesParser(policy=email.policy.default).parsebytes(source)
def put(key, value):
    print(key, str(value).encode('utf-8', 'surrogateescape').hex())
def squeezed(text):
    return re.sub('[\x00-\x20\x7f\xa0]+', ' ', text).strip()
class Visible(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out, self.hidden = [], 0
    def handle_starttag(self, tag, attrs):
        self.hidden += tag in ('head', 'title', 'script', 'style')
    def handle_endtag(self, tag):
        self.hidden -= tag in ('head', 'title', 'script', 'style') and self.hidden > 0
    def handle_data(self, data):
        if not self.hidden:
            self.out.append(data)
def shown(part):
    text = part.get_content()
    if part.get_content_subtype() == 'html':
        visible = Visible()
        visible.feed(text)
        visible.close()
        text = ''.join(visible.out)
    return squeezed(text)
def body_of(part):
    return part.get_body(preferencelist=('html', 'plain'))
def others_of(part, body):
    for p in part.walk():
        if p.get_content_type() == 'multipart/alternative' and any(q is body for q in p.walk()):
            for q in p.walk():
                if q is not body and q.get_content_maintype() == 'text' and not q.is_attachment():
                    yield q
def embedded_bytes(part):
    # Written back with the source's own header lines; found in the source,
    # these are the bytes as they stand there. The writer ends a multipart
    # with a line break that, before the next delimiter, belongs to it.
    data = part.get_payload(0).as_bytes(policy=email.policy.default.clone(linesep='\r\n', refold_source='none'))
    at = source.find(data)
    if at < 0:
        return None
    if data.endswith(b'\r\n') and source.startswith(b'--', at + len(data)):
        data = data[:-2]
    return data
def attachments(part):
    for p in part.iter_attachments():
        if p.get_content_maintype() == 'multipart':
            b = body_of(p)
            if b is not None:
                put('shown', shown(b))
            yield from attachments(p)
        elif p.get_content_maintype() == 'text' and not p.is_attachment() and not p.get_filename():
            put('shown', shown(p))
        else:
            yield p
put('defects', ' '.join(type(d).__name__ for p in msg.walk() for d in p.defects))
put('subject', squeezed(msg['Subject'] or ''))
sender = msg['From'].addresses if msg['From'] is not None else ()
if sender:
    put('from_address', sender[0].addr_spec)
    put('from_name', sender[0].display_name)
body = body_of(msg)
if body is not None:
    put('body', shown(body))
    put('body_type', body.get_content_type())
    for other in others_of(msg, body):
        put('absent', shown(other))
found = [msg] if body is None and not msg.is_multipart() else list(attachments(msg))
for part in found:
    if part.get_content_type() == 'message/rfc822':
        inner = part.get_payload(0)
        data = embedded_bytes(part)
        if data is None:
            put('error', 'an attached message does not write back to its own bytes')
        name = part.get_filename() or (squeezed(inner['Subject']) + '.eml' if inner['Subject'] else '')
        b = body_of(inner)
        if b is not None:
            put('shown', shown(b))
    else:
        data = part.get_payload(decode=True)
        name = part.get_filename()
    put('attachment_name', name or '')
    put('attachment_type', part.get_content_type())
    print('attachment_bytes', (data or b'').hex())
)PY";

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += static_cast<char>(std::strtol(hex.substr(at, 2).c_str(), nullptr, 16));
    return bytes;
}

// The script's lines as keys and their decoded values.
std::vector<std::pair<std::string, std::string>> key_values(const std::string& out)
{
    std::vector<std::pair<std::string, std::string>> values;
    std::istringstream lines(out);
    std::string key, hex;
    while (lines >> key) {
        // An empty value leaves the hex field blank.
        hex.clear();
        if (lines.peek() == ' ') {
            lines.get();
            if (lines.peek() != '\n')
                lines >> hex;
        }
        values.emplace_back(key, from_hex(hex));
    }
    return values;
}

ChildResult run_python(const char* script, const std::string& data)
{
    return run_in_child(
        [script] {
            execl(kPython, kPython, "-c", script, static_cast<char*>(nullptr));
            std::_Exit(127);
        },
        data);
}

}  // namespace

PythonMail parse_with_python_email(const std::string& data)
{
    PythonMail mail;
    const ChildResult result = run_python(kParseScript, data);
    if (!result.exited || result.exit_code != 0) {
        mail.error = result.err;
        return mail;
    }
    for (const auto& [key, value] : key_values(result.out)) {
        if (key == "defects")
            mail.defects = value;
        else if (key == "subject")
            mail.subject = value;
        else if (key == "message-id")
            mail.message_id = value;
        else if (key == "in-reply-to")
            mail.in_reply_to = value;
        else if (key == "references")
            mail.references = value;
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

PythonView view_with_python_email(const std::string& data)
{
    PythonView view;
    const ChildResult result = run_python(kViewScript, data);
    if (!result.exited || result.exit_code != 0) {
        view.error = result.err;
        return view;
    }
    for (const auto& [key, value] : key_values(result.out)) {
        if (key == "defects")
            view.defects = value;
        else if (key == "subject")
            view.subject = value;
        else if (key == "from_address") {
            view.has_from = true;
            view.from_address = value;
        } else if (key == "from_name")
            view.from_name = value;
        else if (key == "body")
            view.body = value;
        else if (key == "body_type")
            view.body_type = value;
        else if (key == "absent")
            view.absent.push_back(value);
        else if (key == "shown")
            view.shown.push_back(value);
        else if (key == "error")
            view.error += value + "\n";
        else if (key == "attachment_name")
            view.attachments.push_back({value, "", ""});
        else if (key == "attachment_type" && !view.attachments.empty())
            view.attachments.back().type = value;
        else if (key == "attachment_bytes" && !view.attachments.empty())
            view.attachments.back().bytes = value;
    }
    view.parsed = view.error.empty();
    return view;
}
