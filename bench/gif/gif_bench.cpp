// GIF decoding and encoding, ours against giflib, on the same pictures in
// one run. The pictures are made with ImageMagick at start-up.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/gif_image.h"

namespace {

struct Picture {
    const char* label;
    const char* makeCommand;  // ImageMagick, %s the output
    std::string path;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // top row first
    std::vector<GifColorType> colours;
};

Picture pictures[] = {
    {"photo 4096x4096", "convert rose: -resize 4096x4096! -colors 256 %s", {}, 0, 0, {}, {}},
    {"photo 640x480", "convert rose: -resize 640x480! -colors 256 %s", {}, 0, 0, {}, {}},
};

std::string scratch;

bool prepare() {
    char folder[] = "/tmp/gif_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    scratch = folder;
    for (Picture& p : pictures) {
        // Files are named by their index in pictures, so 0.gif, 1.gif; the label is not used for
        // the name.
        p.path = scratch + "/" + std::to_string(&p - pictures) + ".gif";
        char command[512];
        // makeCommand serves as the format, its %s taking the path; a command longer than 511
        // bytes would be cut short.
        std::snprintf(command, sizeof command, p.makeCommand, p.path.c_str());
        if (std::system(command) != 0) return false;
        GifImage image;
        if (!image.read(p.path.c_str(), 0)) return false;
        p.width = image.width;
        p.height = image.height;
        // Copied row by row through pixelAddress, so pixels holds exactly width bytes per row back
        // to back, whatever GifImage keeps between its rows; 640x480 gives 307200 bytes.
        for (int y = 0; y < p.height; ++y) {
            const std::uint8_t* row = image.pixelAddress(0, y);
            p.pixels.insert(p.pixels.end(), row, row + p.width);
        }
        // Three palette bytes make one colour, so the 256 colours take 768 bytes.
        for (int i = 0; i < 256; ++i)
            p.colours.push_back({image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]});
    }
    return true;
}

// A 65535x65535 image under a 1x1 screen: a code table filled with strings
// that each define themselves, then its longest string again and again, 1 MB
// of codes in all, whose pixels all but the first lie off the screen. giflib
// has no counterpart: it would hold the whole image.
std::string farOffPath;

// Builds the file described above in memory, then writes it into scratch; false when it cannot be
// opened, written or closed.
bool makeFarOff() {
    std::string data;
    std::uint32_t bits = 0;
    int held = 0;
    // Adds a code of width bits above the bits still held, least significant first, and moves each
    // whole byte out; fewer than 8 bits stay held between calls.
    auto put = [&](int code, int width) {
        bits |= static_cast<std::uint32_t>(code) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8) data += static_cast<char>(bits & 0xFF);
    };
    put(256, 9);
    put(7, 9);
    int width = 9;
    // Each code written is the very entry about to be defined, from 258 up to the table's last,
    // 4095.
    for (int next = 258; next < 4096; ++next) {
        put(next, width);
        // The width grows once the next code no longer fits: after code 511, 512 reaches 1 << 9,
        // so code 512 onwards is written with 10 bits; it stops growing at 12.
        if (next + 1 >= (1 << width) && width < 12) ++width;
    }
    while (data.size() < (1u << 20)) put(4095, 12);
    // After code 4095 has been repeated until the data reaches 1 << 20 bytes, the end code closes
    // the stream.
    put(257, 12);
    // The last partial byte, its unused high bits zero.
    if (held > 0) data += static_cast<char>(bits & 0xFF);
    // The explicit length keeps the zero bytes inside the literal, which a plain C string would
    // end at.
    std::string file("GIF89a\x01\x00\x01\x00\x81\x00\x00", 13);
    file += std::string(12, '\0');
    file += std::string("\x2C\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x08", 11);
    // The codes go out in sub-blocks of at most 255 bytes, each after a byte giving its length;
    // the last block holds what remains.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        std::string block = data.substr(at, 255);
        file += static_cast<char>(block.size());
        file += block;
    }
    file += std::string("\x00\x3B", 2);
    farOffPath = scratch + "/far-off.gif";
    FILE* out = std::fopen(farOffPath.c_str(), "wb");
    if (out == nullptr) return false;
    // fclose runs even when fwrite fell short, and the result is true only if both succeed.
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

void decodeFarOff(benchmark::State& state) {
    for (auto _ : state) {
        GifImage image;
        if (!image.read(farOffPath.c_str(), 0)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.pixels);
    }
}

// Reports megapixels per second: the counter holds one iteration's megapixels, and
// kIsIterationInvariantRate multiplies by the iterations and divides by the time, so 4096x4096
// (16.78 MP) at 100 ms an iteration shows about 168 MP/s.
void countPixels(benchmark::State& state, const Picture& p) {
    double pixels = static_cast<double>(p.width) * p.height;
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A fresh GifImage in each iteration, so its allocation is timed along with the read.
void decodeOurs(benchmark::State& state, const Picture* p) {
    for (auto _ : state) {
        GifImage image;
        if (!image.read(p->path.c_str(), 0)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.pixels);
    }
    countPixels(state, *p);
}

// DGifSlurp reads the whole file into SavedImages and DGifCloseFile frees it again, so each
// iteration starts from nothing.
void decodeGiflib(benchmark::State& state, const Picture* p) {
    for (auto _ : state) {
        int error = 0;
        GifFileType* file = DGifOpenFileName(p->path.c_str(), &error);
        if (file == nullptr || DGifSlurp(file) != GIF_OK) state.SkipWithError("giflib read failed");
        benchmark::DoNotOptimize(file->SavedImages[0].RasterBits);
        DGifCloseFile(file, &error);
    }
    countPixels(state, *p);
}

// The image is filled from the picture before the loop, so only save is timed, each iteration
// writing the same file.
void encodeOurs(benchmark::State& state, const Picture* p) {
    GifImage image;
    image.setFormat(p->width, p->height, RasterImage::paletteKind);
    image.allocatePixels();
    image.allocatePalette();
    std::memcpy(image.palette, p->colours.data(), 768);
    for (int y = 0; y < p->height; ++y)
        std::memcpy(image.pixelAddress(0, y), p->pixels.data() + static_cast<std::size_t>(y) * p->width,
                    static_cast<std::size_t>(p->width));
    // The top-left pixel's index becomes transparent, the same one giflib's control block gets in
    // encodeGiflib.
    image.hasTransparent = 1;
    image.transparentIndex = p->pixels[0];
    std::string out = scratch + "/ours.gif";
    for (auto _ : state)
        if (!image.save(out.c_str())) state.SkipWithError("save failed");
    countPixels(state, *p);
}

// giflib given the rows in the same interlaced order, with the same
// transparent colour.
void encodeGiflib(benchmark::State& state, const Picture* p) {
    std::string out = scratch + "/giflib.gif";
    std::vector<int> order;
    // The row order is computed once, outside the timed loop, pass by pass from the interlace
    // tables.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = gifPassStart[pass]; y < p->height; y += gifPassStep[pass]) order.push_back(y);
    for (auto _ : state) {
        int error = 0;
        // false leaves out giflib's test for an existing file, so each iteration overwrites the
        // same output.
        GifFileType* file = EGifOpenFileName(out.c_str(), false, &error);
        ColorMapObject* map = GifMakeMapObject(256, p->colours.data());
        // true selects GIF89, the version the graphics control extension written below belongs to.
        EGifSetGifVersion(file, true);
        EGifPutScreenDesc(file, p->width, p->height, 8, 0, map);
        GraphicsControlBlock control = {0, false, 0, p->pixels[0]};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        // true marks the image interlaced and the null map has it use the screen's colour map;
        // EGifPutLine then takes the rows in the order computed above.
        EGifPutImageDesc(file, 0, 0, p->width, p->height, true, nullptr);
        for (int y : order)
            EGifPutLine(file, const_cast<GifPixelType*>(p->pixels.data() + static_cast<std::size_t>(y) * p->width),
                        p->width);
        if (EGifCloseFile(file, &error) != GIF_OK) state.SkipWithError("giflib write failed");
        // The map is made and freed inside the loop, so both count in giflib's time.
        GifFreeMapObject(map);
    }
    countPixels(state, *p);
}

}  // namespace

int main(int argc, char** argv) {
    if (!prepare() || !makeFarOff()) {
        std::fprintf(stderr, "gif_bench: cannot make the pictures (ImageMagick convert)\n");
        return 1;
    }
    for (const Picture& p : pictures) {
        std::string label = p.label;
        // Each benchmark is given the address of its element of pictures, which stays valid for
        // the whole run.
        benchmark::RegisterBenchmark(("decode/ours/" + label).c_str(), decodeOurs, &p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/giflib/" + label).c_str(), decodeGiflib, &p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("encode/ours/" + label).c_str(), encodeOurs, &p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("encode/giflib/" + label).c_str(), encodeGiflib, &p)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("decode-off-screen/ours/1 MB of codes, 65535x65535 on 1x1", decodeFarOff)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes scratch together with every file the benchmarks wrote.
    std::system(("rm -rf " + scratch).c_str());
    return 0;
}
