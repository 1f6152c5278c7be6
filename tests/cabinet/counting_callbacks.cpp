/*
 * Callbacks for the cabinet library that do real file and memory work with POSIX and malloc while
 * recording every block, descriptor, temporary name, placed file and status call in the global
 * record counting. A test must point counting at its record before creating a context. Each
 * callback first notes whether it runs off the recorded thread. Fields of the record make single
 * calls fail on request, so tests can check error paths and cleanup.
 */
#include "tests/cabinet/counting_callbacks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cabinet_test {

// Every callback dereferences this, so it must be set before the library calls any of them.
Counting* counting = nullptr;

CCAB oneCabinet(const std::string& folder, const char* name) {
    CCAB ccab{};
    // The largest 32-bit signed value for both the cabinet size and the folder threshold, so
    // neither limit is reached in practice.
    ccab.cb = 0x7FFFFFFF;
    ccab.cbFolderThresh = 0x7FFFFFFF;
    ccab.iCab = 1;
    ccab.setID = 12345;
    std::string path = folder + "/";
    // snprintf truncates rather than overflows the fixed-size path and name fields.
    std::snprintf(ccab.szCabPath, sizeof ccab.szCabPath, "%s", path.c_str());
    std::snprintf(ccab.szCab, sizeof ccab.szCab, "%s", name);
    return ccab;
}

static void onCallerThread() {
    // Counted in an atomic rather than asserted, so a call from another thread does not touch
    // gtest. TearDown expects the count to be zero.
    if (!pthread_equal(pthread_self(), counting->caller)) ++counting->offThread;
}

void* countAlloc(ULONG cb) {
    onCallerThread();
    // failAllocAt 0 never matches, because the count is at least 1 after the increment. Setting it
    // to n fails exactly the nth allocation.
    if (++counting->allocations == counting->failAllocAt) return nullptr;
    void* block = std::malloc(cb);
    // Records the size of each block so countFree and TearDown can tell which blocks are still
    // outstanding.
    counting->blocks[block] = cb;
    return block;
}

void countFree(void* memory) {
    onCallerThread();
    // erase returns 0 for a pointer that was never handed out or was already freed, so double
    // frees are reported too.
    EXPECT_EQ(counting->blocks.erase(memory), 1u) << "freed a block it was not given";
    std::free(memory);
}

static int posixFlags(int oflag) {
    // The low two bits pick the access mode: 2 is read/write, 1 is write only, and anything else
    // is read only. The create, truncate and exclusive bits map to their POSIX flags. All other
    // bits are ignored.
    int flags = (oflag & 3) == 2 ? O_RDWR : (oflag & 3) == 1 ? O_WRONLY : O_RDONLY;
    if (oflag & 0x0100) flags |= O_CREAT;
    if (oflag & 0x0200) flags |= O_TRUNC;
    if (oflag & 0x0400) flags |= O_EXCL;
    return flags;
}

INT_PTR countOpen(char* file, int oflag, int pmode, int* err, void* pv) {
    onCallerThread();
    EXPECT_EQ(pv, counting);
    // When the create bit is set, pmode must be 0x0180. Otherwise any pmode passes. The file
    // itself is always created with 0644.
    EXPECT_EQ(pmode, (oflag & 0x0100) ? 0x0180 : pmode);
    int fd = open(file, posixFlags(oflag), 0644);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    counting->descriptors.insert(fd);
    counting->names[fd] = file;
    return fd;
}

UINT countRead(INT_PTR hf, void* memory, UINT cb, int* err, void*) {
    onCallerThread();
    EXPECT_TRUE(counting->descriptors.count(hf)) << "read from a descriptor it was not given";
    ++counting->reads;
    // failReadOf defaults to -1, which no real descriptor equals.
    if (hf == counting->failReadOf) {
        *err = EIO;
        return static_cast<UINT>(-1);
    }
    ssize_t got = read(static_cast<int>(hf), memory, cb);
    if (got < 0) *err = errno;
    // A failed read of -1 is passed back as the largest UINT value.
    return static_cast<UINT>(got);
}

UINT countWrite(INT_PTR hf, void* memory, UINT cb, int* err, void*) {
    onCallerThread();
    EXPECT_TRUE(counting->descriptors.count(hf)) << "wrote to a descriptor it was not given";
    // As with allocations, failWriteAt 0 never fires, and n fails only the nth write counted since
    // the test reset writes.
    if (++counting->writes == counting->failWriteAt) {
        *err = ENOSPC;
        return static_cast<UINT>(-1);
    }
    ssize_t put = write(static_cast<int>(hf), memory, cb);
    if (put < 0) *err = errno;
    return static_cast<UINT>(put);
}

int countClose(INT_PTR hf, int* err, void*) {
    onCallerThread();
    // Removes the descriptor from the record before closing, so a failed close still counts as
    // given back.
    EXPECT_EQ(counting->descriptors.erase(hf), 1u) << "closed a descriptor it was not given";
    counting->names.erase(hf);
    if (close(static_cast<int>(hf)) != 0) {
        *err = errno;
        return -1;
    }
    return 0;
}

long countSeek(INT_PTR hf, long dist, int seektype, int* err, void*) {
    onCallerThread();
    EXPECT_TRUE(counting->descriptors.count(hf));
    off_t at = lseek(static_cast<int>(hf), dist, seektype);
    if (at < 0) *err = errno;
    return at < 0 ? -1 : static_cast<long>(at);
}

int countDelete(char* file, int* err, void*) {
    onCallerThread();
    // Recorded before the unlink, so a deletion that fails still shows in deleted.
    counting->deleted.insert(file);
    if (unlink(file) != 0) {
        *err = errno;
        return -1;
    }
    return 0;
}

BOOL countTemp(char* name, int size, void*) {
    onCallerThread();
    ++counting->tempCalls;
    if (counting->failTemp) return 0;
    std::string temp = counting->tempDir + "/t" + std::to_string(counting->tempCalls);
    // The name needs size bytes including its terminator, so a name of size or more characters is
    // refused. With tempDir "/tmp/x", the third call gives "/tmp/x/t3".
    if (static_cast<int>(temp.size()) >= size) return 0;
    std::memcpy(name, temp.c_str(), temp.size() + 1);
    counting->tempNames.insert(temp);
    return 1;
}

int countPlaced(PCCAB, char* file, long, BOOL continuation, void*) {
    onCallerThread();
    EXPECT_FALSE(continuation);
    counting->placed.push_back(file);
    return counting->placedAnswer;
}

long countStatus(UINT kind, ULONG, ULONG, void*) {
    onCallerThread();
    counting->statusKinds.push_back(kind);
    if (counting->onStatus != nullptr) counting->onStatus();
    // The list holds at least one entry here, so stopAtStatus 0 never matches. Otherwise the nth
    // call answers -1 whatever statusAnswer is.
    if (static_cast<long>(counting->statusKinds.size()) == counting->stopAtStatus) return -1;
    return counting->statusAnswer;
}

BOOL countNext(PCCAB, ULONG, void*) {
    onCallerThread();
    return 1;
}

INT_PTR countOpenInfo(char* name, USHORT* date, USHORT* time, USHORT* attribs, int* err, void* pv) {
    onCallerThread();
    *date = 0x5A8B;  // 2025-04-11
    *time = 0x73C5;  // 14:30:10
    *attribs = 0x21;
    // Open flag 0x8000 has no create or access bits that posixFlags reads, so the source opens
    // read only and pmode 0 passes the check.
    return countOpen(name, 0x8000, 0, err, pv);
}

}  // namespace cabinet_test
