#include "cli/ppm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <cstring>

namespace {

constexpr long largestSide = 1000000;           // refuses absurd headers before any arithmetic
constexpr std::uint64_t largestCount = 0x7FFFFFFF;  // the VM's array length is a signed 32-bit word
constexpr std::size_t hugePageBytes = 2u << 20;
constexpr std::size_t headerChunk = 4096;      // a stream's header must arrive within it
constexpr std::size_t pixelsPerStep = 1 << 18;  // converted before their file pages are let go

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

class Mapping {
public:
    Mapping(void* at, std::size_t bytes) : at(at), bytes(bytes) {}
    ~Mapping() {
        if (at != MAP_FAILED) munmap(at, bytes);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool valid() const { return at != MAP_FAILED; }
    const std::uint8_t* bytesAt() const { return static_cast<const std::uint8_t*>(at); }

private:
    void* at;
    std::size_t bytes;
};

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// What the header says, and where the pixel data starts.
struct Header {
    long width = 0, height = 0, maxval = 0;
    std::size_t dataStart = 0;
};

// The next number, past blanks and comments.
bool readNumber(const std::uint8_t* bytes, std::size_t size, std::size_t& at, long& value) {
    for (;;) {
        while (at < size && isBlank(bytes[at])) ++at;
        if (at >= size || bytes[at] != '#') break;
        while (at < size && bytes[at] != '\n') ++at;
    }
    if (at >= size || !isDigit(bytes[at])) return false;
    value = 0;
    while (at < size && isDigit(bytes[at])) {
        value = value * 10 + (bytes[at] - '0');
        if (value > largestSide) return false;
        ++at;
    }
    return at < size && isBlank(bytes[at]);
}

bool parseHeader(const std::uint8_t* bytes, std::size_t size, Header& header, const char*& problem) {
    if (size < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        problem = "not a binary PPM (P6) file";
        return false;
    }
    std::size_t at = 2;
    if (!readNumber(bytes, size, at, header.width) || !readNumber(bytes, size, at, header.height) ||
        !readNumber(bytes, size, at, header.maxval)) {
        problem = "broken PPM header";
        return false;
    }
    if (header.maxval != 255) {
        problem = "only a maxval of 255 is supported";
        return false;
    }
    if (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) > largestCount) {
        problem = "picture too large";
        return false;
    }
    header.dataStart = at + 1;  // exactly one blank ends the header
    return true;
}

// Reads until count bytes arrived or the stream ends; the bytes that came.
std::size_t readFully(int fd, std::uint8_t* to, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, to + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

#if defined(__x86_64__)
// Four pixels at a time: sixteen bytes read, the twelve of four pixels laid
// out as four values and the rest dropped. Stops while at least sixteen bytes
// are left, so it never reads past the pixels; the caller converts the rest.
// Writing the four values never reaches bytes still to be read in place: they
// lie count bytes behind and the reads run three bytes per value ahead.
__attribute__((target("ssse3"))) std::size_t convertFourAtATime(const std::uint8_t* from, std::int32_t* to,
                                                                std::size_t count) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    std::size_t i = 0;
    for (; 3 * (count - i) >= 16; i += 4) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_shuffle_epi8(bytes, order));
    }
    return i;
}
#endif

}  // namespace

void convertRgb(const std::uint8_t* from, std::int32_t* to, std::size_t count) {
    if (count == 0) return;
    std::size_t i = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) i = convertFourAtATime(from, to, count);
#endif
    // Each pixel is read as one word of its three bytes and the next pixel's
    // first, turned so that red is its top byte; the last pixel has no next.
    for (; i + 1 < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, from + 3 * i, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        to[i] = static_cast<std::int32_t>(word >> 8);
    }
    const std::uint8_t* last = from + 3 * (count - 1);
    to[count - 1] = static_cast<std::int32_t>(std::uint32_t{last[0]} << 16 | std::uint32_t{last[1]} << 8 | last[2]);
}

PpmPicture::~PpmPicture() { release(); }

void PpmPicture::release() {
    if (mapping != nullptr) munmap(mapping, mappingBytes);
    mapping = nullptr;
    mappingBytes = 0;
    block = nullptr;
    columns = rows = 0;
}

bool PpmPicture::makeArray(std::size_t count, bool hugePages) {
    std::size_t bytes = vm::arrayElementsOffset + count * sizeof(std::int32_t);
    // Room to start the block on a huge page boundary; the slack is never
    // touched, so it costs no memory.
    std::size_t total = bytes + (hugePages ? hugePageBytes : 0);
    void* at = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return false;
    mapping = at;
    mappingBytes = total;
    auto start = reinterpret_cast<std::uintptr_t>(at);
    if (hugePages) {
        start = (start + hugePageBytes - 1) & ~(std::uintptr_t{hugePageBytes} - 1);
        // Refused where the kernel offers none: the array then has small pages.
        madvise(reinterpret_cast<void*>(start), (bytes + hugePageBytes - 1) & ~(hugePageBytes - 1), MADV_HUGEPAGE);
    }
    block = reinterpret_cast<std::uint8_t*>(start);
    auto length = static_cast<std::int32_t>(count);
    std::memcpy(block + vm::arrayLengthOffset, &length, sizeof length);
    return true;
}

void PpmPicture::convertMapped(const std::uint8_t* file, std::size_t dataStart, std::size_t count) {
    auto* elements = reinterpret_cast<std::int32_t*>(block + vm::arrayElementsOffset);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t released = 0;  // bytes of the mapping given back
    for (std::size_t done = 0; done < count;) {
        std::size_t step = count - done < pixelsPerStep ? count - done : pixelsPerStep;
        convertRgb(file + dataStart + 3 * done, elements + done, step);
        done += step;
        // The file's pages are in the page cache already: holding them in
        // this process too would only add them to its resident memory.
        std::size_t consumed = (dataStart + 3 * done) / page * page;
        if (consumed > released) {
            madvise(const_cast<std::uint8_t*>(file) + released, consumed - released, MADV_DONTNEED);
            released = consumed;
        }
    }
}

bool PpmPicture::read(const char* path, const char*& problem, PpmOptions options) {
    release();
    FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        problem = "cannot open the file";
        return false;
    }
    Header header;
    if (S_ISREG(info.st_mode)) {
        auto size = static_cast<std::size_t>(info.st_size);
        Mapping map(size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0) : MAP_FAILED, size);
        if (size > 0 && !map.valid()) {
            problem = "cannot map the file";
            return false;
        }
        const std::uint8_t* bytes = size > 0 ? map.bytesAt() : nullptr;
        if (!parseHeader(bytes, size, header, problem)) return false;
        std::size_t count = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
        if (header.dataStart > size || size - header.dataStart < 3 * count) {
            problem = "the file ends inside the pixel data";
            return false;
        }
        if (count > 0) madvise(const_cast<std::uint8_t*>(bytes), size, MADV_SEQUENTIAL);
        if (!makeArray(count, options.hugePages)) {
            problem = "not enough memory";
            return false;
        }
        convertMapped(bytes, header.dataStart, count);
    } else {
        std::uint8_t start[headerChunk];
        std::size_t got = readFully(file.get(), start, sizeof start);
        if (!parseHeader(start, got, header, problem)) return false;
        std::size_t count = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
        if (!makeArray(count, options.hugePages)) {
            problem = "not enough memory";
            return false;
        }
        // The red, green, blue bytes go behind the first count bytes of the
        // elements, which the conversion then fills front to back without
        // reaching a byte it has yet to read.
        auto* elements = reinterpret_cast<std::int32_t*>(block + vm::arrayElementsOffset);
        std::uint8_t* data = block + vm::arrayElementsOffset + count;
        std::size_t already = got > header.dataStart ? got - header.dataStart : 0;
        if (already > 3 * count) already = 3 * count;
        if (already > 0) std::memcpy(data, start + header.dataStart, already);
        if (header.dataStart > got || already + readFully(file.get(), data + already, 3 * count - already) != 3 * count) {
            problem = "the file ends inside the pixel data";
            return false;
        }
        convertRgb(data, elements, count);
    }
    columns = static_cast<std::int32_t>(header.width);
    rows = static_cast<std::int32_t>(header.height);
    return true;
}
