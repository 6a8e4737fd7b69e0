#include "platform/environment.h"

#include <cstring>
#include <strings.h>

extern char** environ;

const char* platform_environment_value_nocase(const char* name)
{
    const std::size_t length = std::strlen(name);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (strncasecmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
            return *entry + length + 1;
        }
    }
    return nullptr;
}
