// The line reader on any file: every width, tab expansion and discard mode
// the programs use. The reader never writes past its buffer and always
// makes progress.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "toolkit/request.h"

namespace {

struct ReaderMode {
    int size;
    int tab_width;
    bool discard;
};

constexpr ReaderMode kModes[] = {{256, 1, true}, {256, 0, false}, {1, 4, false}, {7, 8, true}, {4096, 2, false}};

// Lines longer than this end the process by design.
constexpr size_t kLargestInput = 150000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kLargestInput)
        return 0;
    for (const ReaderMode& mode : kModes) {
        FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (file == nullptr)
            return 0;
        // Exactly size + 1 bytes, so that AddressSanitizer sees a write past them.
        const std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(mode.size) + 1]);
        std::memset(buffer.get(), 0xAA, static_cast<size_t>(mode.size) + 1);
        size_t lines = 0;
        while (fgetstr(buffer.get(), mode.size, file, mode.tab_width, mode.discard) != -1) {
            if (std::memchr(buffer.get(), '\0', static_cast<size_t>(mode.size) + 1) == nullptr)
                __builtin_trap();
            if (++lines > size + 1)
                __builtin_trap();
        }
        std::fclose(file);
    }
    return 0;
}
