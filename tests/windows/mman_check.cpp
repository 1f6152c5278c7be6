// mman_check FOLDER: the POSIX mappings of platform/windows/include/sys/mman.h
// on Windows. Prints each failed check and exits 1 if any failed.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Counts failed checks; main's exit status depends on whether it is still 0.
int failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Bytes that text mode would change: CR LF pairs and a Ctrl-Z.
    unsigned char bytes[70000];
    // A fill pattern built from each byte's index, so nearly every region differs, and the file is
    // larger than one 4096-byte page.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    // The CR LF and Ctrl-Z bytes sit at offset 100, inside the first 200 bytes that the read check
    // compares.
    std::memcpy(bytes + 100, "\r\n\x1a\r\n", 5);
    std::string path = std::string(argv[1]) + "\\mapped.bin";
    FILE* out = std::fopen(path.c_str(), "wb");
    // If the file cannot be set up, main exits 1 without printing a check.
    if (out == nullptr || std::fwrite(bytes, 1, sizeof bytes, out) != sizeof bytes || std::fclose(out) != 0) return 1;

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    expect(fd >= 0, "open");
    unsigned char head[200];
    expect(read(fd, head, sizeof head) == sizeof head && std::memcmp(head, bytes, sizeof head) == 0,
           "read through O_CLOEXEC gives the bytes untranslated");
    void* view = mmap(nullptr, sizeof bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    expect(view != MAP_FAILED, "a file maps");
    if (view != MAP_FAILED) {
        expect(std::memcmp(view, bytes, sizeof bytes) == 0, "the view holds the file's bytes");
        expect(madvise(view, sizeof bytes, MADV_SEQUENTIAL) == 0, "advice is taken");
        expect(munmap(view, sizeof bytes) == 0, "the view is released");
    }
    // Only this writable shared mapping is expected to be refused; the read-only private mapping
    // above must work.
    expect(mmap(nullptr, sizeof bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) == MAP_FAILED,
           "a writable shared file mapping is refused");
    expect(mmap(nullptr, 0, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED, "an empty mapping is refused");
    close(fd);

    // The anonymous block is 3 << 20 bytes, which is 3145728.
    const std::size_t anonymousBytes = 3 << 20;
    auto* block = static_cast<unsigned char*>(
        mmap(nullptr, anonymousBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    expect(block != MAP_FAILED, "anonymous memory maps");
    if (block != MAP_FAILED) {
        // Checking the first and last bytes covers both ends of the block.
        expect(block[0] == 0 && block[anonymousBytes - 1] == 0, "anonymous memory starts zeroed");
        std::memset(block, 0xA5, anonymousBytes);
        expect(block[anonymousBytes / 2] == 0xA5, "anonymous memory is writable");
        expect(munmap(block, anonymousBytes) == 0, "anonymous memory is released");
    }
    expect(sysconf(_SC_PAGESIZE) == 4096, "the page size");
    // The test file is removed whether or not the checks passed.
    std::remove(path.c_str());
    std::printf("%s\n", failures == 0 ? "mman: ok" : "mman: failed");
    return failures == 0 ? 0 : 1;
}
