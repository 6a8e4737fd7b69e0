#include "webmail/frontend/send_limits.h"

#include <unordered_set>

#include "toolkit/text.h"

namespace wrenly {

namespace {

constexpr long long kBase64LineLength = 76;

long long base64_line_bytes(long long bytes)
{
    const long long encoded = (bytes + 2) / 3 * 4;
    const long long lines = (encoded + kBase64LineLength - 1) / kBase64LineLength;
    return encoded + 2 * lines;
}

}  // namespace

std::vector<int> distinct_numbers(const std::vector<int>& numbers)
{
    std::vector<int> distinct;
    std::unordered_set<int> seen;
    for (const int number : numbers) {
        if (seen.insert(number).second) {
            distinct.push_back(number);
        }
    }
    return distinct;
}

long long outgoing_content_bytes(const std::string& text, const std::vector<MailAttachment>& attachments)
{
    long long total = static_cast<long long>(text.size());
    for (const MailAttachment& attachment : attachments) {
        total += base64_line_bytes(static_cast<long long>(attachment.bytes.size()));
    }
    return total;
}

std::string oversized_message_text(long long content_bytes, long long limit)
{
    if (content_bytes <= limit) {
        return "";
    }
    return format_text("Error: The message of %lld bytes is larger than the limit of %lld bytes - nothing was sent",
                       content_bytes, limit);
}

}  // namespace wrenly
