// Heap peak of one VornNative_saveJPEG call beyond the VM's array, and of the
// bare libjpeg-turbo compression for comparison.
// Every heap call of the process (the library's, libjpeg's, the C++
// runtime's) goes through the counting functions below.
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench/jpeg/picture.h"
#include "native/VornNative.h"
#include "vm/vm.h"

namespace {

// Bytes in the blocks now held, each counted by malloc_usable_size, so a block counts with
// whatever the allocator rounded it up to.
std::atomic<long long> live{0};
// The highest value live has reached since peakOf last reset it.
std::atomic<long long> peak{0};

// Raises peak to the new live total; a failed compare_exchange_weak reloads seen, and the loop
// ends once peak is at least now.
void added(void* block) {
    if (block == nullptr) return;
    long long now = live += static_cast<long long>(malloc_usable_size(block));
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void removed(void* block) {
    if (block != nullptr) live -= static_cast<long long>(malloc_usable_size(block));
}

// dlsym may ask for memory before the real functions are known.
alignas(64) char bootstrap[16384];
// Bytes of bootstrap handed out; nothing is ever given back.
std::size_t bootstrapUsed = 0;
bool fromBootstrap(void* block) {
    return static_cast<char*>(block) >= bootstrap && static_cast<char*>(block) < bootstrap + sizeof bootstrap;
}
// Rounds each request up to a multiple of 16, 20 becoming 32, and returns null once the 16384
// bytes are used up.
void* bootstrapAlloc(std::size_t bytes) {
    bytes = (bytes + 15) & ~std::size_t(15);
    if (bootstrapUsed + bytes > sizeof bootstrap) return nullptr;
    void* block = bootstrap + bootstrapUsed;
    bootstrapUsed += bytes;
    return block;  // zero: static storage
}

void* (*realMalloc)(std::size_t);
void (*realFree)(void*);
void* (*realCalloc)(std::size_t, std::size_t);
void* (*realRealloc)(void*, std::size_t);
void* (*realMemalign)(std::size_t, std::size_t);
int (*realPosixMemalign)(void**, std::size_t, std::size_t);
// True while resolve runs, so a heap call made from inside dlsym does not resolve again but falls
// back to bootstrap.
bool resolving = false;

void resolve() {
    if (realMalloc != nullptr || resolving) return;
    resolving = true;
    realCalloc = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "calloc"));
    realFree = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "free"));
    realRealloc = reinterpret_cast<void* (*)(void*, std::size_t)>(dlsym(RTLD_NEXT, "realloc"));
    realMemalign = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "memalign"));
    realPosixMemalign = reinterpret_cast<int (*)(void**, std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "posix_memalign"));
    // realMalloc is set last: its being non-null is what makes resolve return early, so every
    // other pointer is known by then.
    realMalloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
}

}  // namespace

#define VISIBLE __attribute__((visibility("default")))

extern "C" VISIBLE void* malloc(std::size_t bytes) {
    resolve();
    if (realMalloc == nullptr) return bootstrapAlloc(bytes);
    void* block = realMalloc(bytes);
    added(block);
    return block;
}

// Blocks from bootstrap are neither counted nor passed to the real free.
extern "C" VISIBLE void free(void* block) {
    if (block == nullptr || fromBootstrap(block)) return;
    removed(block);
    realFree(block);
}

extern "C" VISIBLE void* calloc(std::size_t count, std::size_t size) {
    resolve();
    if (realCalloc == nullptr) return bootstrapAlloc(count * size);
    void* block = realCalloc(count, size);
    added(block);
    return block;
}

extern "C" VISIBLE void* realloc(void* block, std::size_t bytes) {
    resolve();
    // A bootstrap block has no recorded size, so at most the bytes from it to the end of bootstrap
    // are copied: a block at offset 16000 grown to 1000 bytes copies 384.
    if (block != nullptr && fromBootstrap(block)) {
        void* moved = malloc(bytes);
        std::size_t available = static_cast<std::size_t>(bootstrap + sizeof bootstrap - static_cast<char*>(block));
        if (moved != nullptr) std::memcpy(moved, block, bytes < available ? bytes : available);
        return moved;
    }
    long long before = block != nullptr ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = realRealloc(block, bytes);
    // The old block stops counting when it moved or was freed by a zero size; a failed realloc
    // leaves it live.
    if (moved != nullptr || bytes == 0) live -= before;
    added(moved);
    return moved;
}

extern "C" VISIBLE void* memalign(std::size_t alignment, std::size_t bytes) {
    resolve();
    void* block = realMemalign(alignment, bytes);
    added(block);
    return block;
}

// Forwarded to memalign, and so counted there.
extern "C" VISIBLE void* aligned_alloc(std::size_t alignment, std::size_t bytes) { return memalign(alignment, bytes); }

extern "C" VISIBLE int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
    resolve();
    int result = realPosixMemalign(out, alignment, bytes);
    // Counted only on success, when *out holds the block.
    if (result == 0) added(*out);
    return result;
}

namespace {

// Heap bytes at the peak of the call, above what was live before it.
template <typename Call>
long long peakOf(Call call) {
    // Setting peak to the live total makes peak minus before the call's greatest growth above that
    // total; heap calls made by other threads during the call count too.
    long long before = live.load();
    peak = before;
    call();
    return peak.load() - before;
}

}  // namespace

int main() {
    BenchPicture picture;
    if (!makePicture("rose", "convert rose: -resize 4096x4096! -depth 8 ppm:-", picture)) {
        std::fprintf(stderr, "cannot make the picture with ImageMagick\n");
        return 1;
    }
    char folder[] = "/tmp/vorn-bench-jpeg-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    std::string ours = std::string(folder) + "/ours.jpg";
    std::string floor = std::string(folder) + "/floor.jpg";

    // The array is made before either peakOf runs, so it is in neither peak.
    vm::IntArray array(static_cast<std::int32_t>(picture.values.size()));
    std::copy(picture.values.begin(), picture.values.end(), array.elements());
    vm::LocalString name(ours.c_str());
    // Four bytes for each element: a row of 4096 pixels makes 16384 bytes.
    long long rowBytes = 4LL * picture.width;  // a row of the VM's array

    int result = 0;
    long long oursPeak = peakOf([&] {
        result = VornNative_saveJPEG(0, name.handle(), array.handle(), picture.width, picture.height);
    });
    bool floorOk = false;
    long long floorPeak = peakOf([&] { floorOk = compressWithLibjpeg(picture, floor.c_str()); });
    std::remove(ours.c_str());
    std::remove(floor.c_str());
    rmdir(folder);
    // The files and folder are removed before the check, so a failed compression leaves none of
    // them behind.
    if (result != 1 || !floorOk) {
        std::fprintf(stderr, "a compression failed\n");
        return 1;
    }

    std::printf("| heap peak of one call beyond the array, %dx%d | bytes | array rows of %lld bytes |\n|---|---|---|\n",
                picture.width, picture.height, rowBytes);
    // The peak in rows of the array: 1638400 bytes at 16384 bytes per row prints 100.0.
    std::printf("| VornNative_saveJPEG | %lld | %.1f |\n", oursPeak, oursPeak / double(rowBytes));
    std::printf("| libjpeg-turbo floor (its own working memory) | %lld | %.1f |\n", floorPeak,
                floorPeak / double(rowBytes));
    return 0;
}
