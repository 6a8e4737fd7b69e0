/*
 * Creates and removes temporary directories for tests and reads or writes whole files in binary
 * mode, so line ends stay as they are.
 */
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>

std::string make_scratch_dir(const std::string& parent)
{
    std::string pattern = parent + "/scratch-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer.
    const char* made = mkdtemp(pattern.data());
    return made ? made : "";
}

std::string memory_scratch_parent()
{
    struct statvfs status {};
    const bool usable = statvfs("/dev/shm", &status) == 0 && (status.f_flag & ST_NOEXEC) == 0 &&
                        (status.f_flag & ST_RDONLY) == 0;
    return usable ? "/dev/shm" : "/tmp";
}

void remove_scratch_dir(const std::string& path)
{
    // Errors are dropped, so a failed removal does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string read_text_file(const std::string& path)
{
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_text_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
