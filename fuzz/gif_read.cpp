// The GIF reader on arbitrary bytes: the first and the second image, each
// written back out when it was reached.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/quiet_box.h"
#include "image/gif_image.h"
#include "platform/fault.h"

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
    std::FILE* input = std::fopen(inputPath().c_str(), "wb");
    if (input == nullptr) return 0;
    bool written = size == 0 || std::fwrite(data, 1, size, input) == size;
    if (std::fclose(input) != 0 || !written) return 0;
    // Every screen the format can declare is read, up to blocks of 2 GB
    // (run.sh bounds the memory). A picture of more than 2^18 pixels is
    // written only as far as the colour-table scan, which once wrapped on
    // the largest screens: the encoder's state, the first allocation of a
    // save after the scan, is made to fail, so that such a picture costs a
    // scan and not a minute of encoding.
    for (std::int32_t frame = 0; frame < 2; ++frame) {
        GifImage image;
        if (!image.read(inputPath().c_str(), frame)) continue;
        if (frame == 0) image.hasTransparent = 1;
        bool large = std::int64_t{image.width} * image.height > (1 << 18);
        fault::Scope scope;
        if (large) fault::failAt(fault::Kind::Alloc, 1);
        image.save(outputPath().c_str());
        // The plan must have met the encoder's state, or the encoder ran.
        if (large && fault::injected(fault::Kind::Alloc) != 1) __builtin_trap();
    }
    std::remove(outputPath().c_str());
    return 0;
}
