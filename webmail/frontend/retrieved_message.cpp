#include "webmail/frontend/retrieved_message.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "webmail/mail/pop3_client.h"

namespace wrenly {

namespace {

constexpr int kTempNameLength = 8;

// The message after the "+OK ..." line the multi-line result starts with.
TextSpan without_status_line(const FileMap& map)
{
    const char* end = map.data + map.size;
    const void* line_end = std::memchr(map.data, '\n', map.size);
    const char* start = line_end && std::strncmp(map.data, "+OK", 3) == 0 ? static_cast<const char*>(line_end) + 1
                                                                          : map.data;
    return TextSpan{start, end};
}

}  // namespace

bool retrieve_message(Pop3Client& client, int message, RetrievedMessage* retrieved)
{
    *retrieved = RetrievedMessage();
    const char* temp_path = make_temp_path(nullptr, "tmp", kTempNameLength, false, 0);
    if (!temp_path) {
        return false;
    }
    const std::string path = temp_path;
    FILE* file = create_private_file(path.c_str());
    if (!file) {
        return false;
    }
    const bool mapped = client.retrieve_message_to_file(path.c_str(), message) > 0 && map_open_file(file, &retrieved->map);
    std::fclose(file);
    delete_file(path.c_str());
    if (mapped) {
        retrieved->text = without_status_line(retrieved->map);
    }
    return mapped;
}

void release_message(RetrievedMessage* retrieved)
{
    unmap_file(&retrieved->map);
    retrieved->text = TextSpan{};
}

void give_back_pages_read(void* map, const char* position)
{
    const FileMap* file_map = static_cast<const FileMap*>(map);
    release_mapped_pages(*file_map, file_map->data, position);
}

}  // namespace wrenly
