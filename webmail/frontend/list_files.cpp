#include "webmail/frontend/list_files.h"

#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/page_style.h"

namespace wrenly {

std::string confined_list_path(const char* value, const char* program_directory)
{
    if (value == nullptr || *value == '\0') {
        return "";
    }
    const std::string path = path_in_directory(program_directory, value);
    return is_file_in_directory(path.c_str(), program_directory) ? path : "";
}

void refuse_list_path(const char* value)
{
    const std::string message = "The list file must lie in the program directory: " + html_escaped(value);
    fail_request(message.c_str());
}

}  // namespace wrenly
