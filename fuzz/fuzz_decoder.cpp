// Plays arbitrary bytes as the input file: open, read the headers, and copy
// every frame into a 640x480 YV12 buffer, as the player does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OggDecoder.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoder opens files by name: hand it an in-memory file.
    int fd = memfd_create("input.ogg", 0);
    if (fd < 0) return 0;
    for (size_t written = 0; written < size;) {
        ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        written += size_t(n);
    }
    static std::vector<unsigned char> surface(kWidth * kHeight * 3 / 2);
    {
        OggDecoder decoder{};
        try {
            if (decoder.Open("/proc/self/fd/" + std::to_string(fd))) {
                for (OggDecoder::FrameResult result;
                     (result = decoder.NextFrame()) != OggDecoder::FrameResult::kEnd;) {
                    if (result == OggDecoder::FrameResult::kFrame) {
                        decoder.CopyFrame(int32_t{kWidth}, surface.data(), kHeight, kWidth);
                    }
                }
            }
        } catch (const char*) {
            // Damaged headers: the player reports these and ends.
        }
        decoder.Close();
    }
    close(fd);
    return 0;
}
