#include "guestbook/allowed_tags.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace brindle {

bool is_allowed_tag_name(const char* name)
{
    const std::size_t length = std::strlen(name);
    for (const AllowedTag& tag : kAllowedTags) {
        const char* tag_name = tag.text + (tag.text[1] == '/' ? 2 : 1);
        std::size_t tag_length = 0;
        while (std::isalnum(static_cast<unsigned char>(tag_name[tag_length]))) {
            ++tag_length;
        }
        if (tag.text[0] == '<' && length > 0 && tag_length == length && strncasecmp(tag_name, name, length) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace brindle
