/*
 * Places a built program in a chosen directory and runs it there with an adjusted environment. The
 * environment is edited as a map, so each name occurs once, and becomes "name=value" entries just
 * before the start. Running to completion is the same start followed by finish_program.
 */
#include "tests/support/program_copy.h"

#include <filesystem>
#include <utility>
#include <vector>

std::string copy_program(const std::string& program, const std::string& directory)
{
    namespace fs = std::filesystem;
    const fs::path target = fs::path(directory) / program;
    std::error_code error;
    // Passing an error code keeps a failed copy from throwing, so the caller sees an empty path
    // instead.
    fs::copy_file(fs::path(TEST_BINARY_DIR) / program, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        return std::string();
    }
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                    error);
    return error ? std::string() : target.string();
}

RunningProgram start_with_environment(const std::string& program, std::map<std::string, std::string> base,
                                      const std::map<std::string, std::string>& changes, const std::string& body,
                                      const std::string& directory)
{
    // base is the function's own copy. For example, base A=1, B=2 with changes A=kUnsetVariable,
    // C=3 gives B=2, C=3.
    for (const auto& [name, value] : changes) {
        if (value == kUnsetVariable) {
            base.erase(name);
        } else {
            base[name] = value;
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : base) {
        entries.push_back(name + "=" + value);
    }
    return start_program(program, entries, body, directory);
}

ChildResult run_with_environment(const std::string& program, std::map<std::string, std::string> base,
                                 const std::map<std::string, std::string>& changes, const std::string& body,
                                 const std::string& directory)
{
    RunningProgram running = start_with_environment(program, std::move(base), changes, body, directory);
    return finish_program(&running);
}
