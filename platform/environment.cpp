#include "platform/environment.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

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

const char* platform_machine_name()
{
    static char name[256];
    if (gethostname(name, sizeof name - 1) != 0) {
        name[0] = '\0';
    }
    name[sizeof name - 1] = '\0';
    return name;
}
