// The GIF reader on arbitrary bytes: the first and the second image, each
// written back out when it was reached.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/quiet_box.h"
#include "image/gif_image.h"

namespace {

const std::string& inputPath() {
    static const std::string path = "/tmp/fuzz_gif_read_" + std::to_string(getpid()) + ".in.gif";
    return path;
}

const std::string& outputPath() {
    static const std::string path = "/tmp/fuzz_gif_read_" + std::to_string(getpid()) + ".gif";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // Huge logical screens only measure the machine's memory.
    if (size >= 10 && static_cast<std::uint32_t>(data[6] | data[7] << 8) * (data[8] | data[9] << 8) > (1u << 24))
        return 0;
    std::FILE* input = std::fopen(inputPath().c_str(), "wb");
    if (input == nullptr) return 0;
    bool written = size == 0 || std::fwrite(data, 1, size, input) == size;
    if (std::fclose(input) != 0 || !written) return 0;
    for (std::int32_t frame = 0; frame < 2; ++frame) {
        GifImage image;
        if (image.read(inputPath().c_str(), frame) && image.width * image.height <= (1 << 18)) {
            if (frame == 0) image.hasTransparent = 1;
            image.save(outputPath().c_str());
        }
    }
    std::remove(outputPath().c_str());
    return 0;
}
