// Callbacks for the cabinet library that do the real work with POSIX calls
// and record every block, descriptor and temporary file, so a test can see
// that nothing is done behind their back, that every call comes on the
// caller's thread, and that every failure leaves nothing behind. Each can be
// made to fail.
#pragma once

#include <pthread.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/cabinet_library/fci.h"

namespace cabinet_test {

struct Counting {
    std::map<void*, ULONG> blocks;
    long allocations = 0;
    long failAllocAt = 0;  // nth allocation fails
    std::set<INT_PTR> descriptors;
    std::map<INT_PTR, std::string> names;
    std::set<std::string> tempNames;
    std::set<std::string> deleted;
    long writes = 0;
    long failWriteAt = 0;  // nth write fails with ENOSPC
    long reads = 0;
    long failReadOf = -1;  // descriptor of the source whose reads fail
    long tempCalls = 0;
    bool failTemp = false;
    long statusAnswer = 0;
    long stopAtStatus = 0;  // the nth status call answers -1
    void (*onStatus)() = nullptr;  // called at each status call
    int placedAnswer = 0;
    std::vector<std::string> placed;
    std::vector<UINT> statusKinds;
    std::string tempDir;
    pthread_t caller = pthread_self();  // every callback must come on this thread
    std::atomic<long> offThread{0};
};

// Parameters for one unlimited cabinet, folder + name, set 12345.
CCAB oneCabinet(const std::string& folder, const char* name);

// The record the callbacks below keep; set by the test.
extern Counting* counting;

void* countAlloc(ULONG cb);
void countFree(void* memory);
INT_PTR countOpen(char* file, int oflag, int pmode, int* err, void* pv);
UINT countRead(INT_PTR hf, void* memory, UINT cb, int* err, void* pv);
UINT countWrite(INT_PTR hf, void* memory, UINT cb, int* err, void* pv);
int countClose(INT_PTR hf, int* err, void* pv);
long countSeek(INT_PTR hf, long dist, int seektype, int* err, void* pv);
int countDelete(char* file, int* err, void* pv);
// Names "tN" in tempDir.
BOOL countTemp(char* name, int size, void* pv);
int countPlaced(PCCAB pccab, char* file, long size, BOOL continuation, void* pv);
long countStatus(UINT kind, ULONG cb1, ULONG cb2, void* pv);
BOOL countNext(PCCAB pccab, ULONG size, void* pv);
// Fixed date 2025-04-11, time 14:30:10 and attributes 0x21.
INT_PTR countOpenInfo(char* name, USHORT* date, USHORT* time, USHORT* attribs, int* err, void* pv);

}  // namespace cabinet_test
