/*
 * Replaces the process's malloc family with wrappers over the C library's own __libc_ entry
 * points. While a watch is on, the wrappers count each allocation, make a chosen one fail with
 * ENOMEM, and keep each block made in a hash table until it is freed. watch resets the table and
 * counters before it turns watching on; failsNow decides each allocation's fate, made records the
 * block it returns, and free or realloc removes it. Blocks whose caller lies in the dynamic
 * loader's executable segment are counted but never tracked. tally reads the results under the
 * same lock that guards the table.
 */
#include "tests/sweep/allocation_shim.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <link.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// Room for far more blocks than one call of any method keeps at once; a
// table that fills up says so rather than guessing.
constexpr std::size_t slots = std::size_t{1} << 18;
// An empty slot ends a probe chain; a removed slot marks a freed entry so that entries further
// along the chain can still be found. No block has address 0 or 1.
constexpr std::uintptr_t emptySlot = 0;
constexpr std::uintptr_t removedSlot = 1;

// slots is a power of two, so masking with slots - 1 wraps an index round the table.
std::uintptr_t table[slots];
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;

// These atomics are read without the lock by failsNow and the wrappers.
std::atomic<bool> watching{false};
std::atomic<long> allocations{0};
std::atomic<long> failures{0};
std::atomic<long> target{0};
std::atomic<bool> persistent{false};
// live and overflowed change only under tableLock.
long live = 0;
bool overflowed = false;

// The dynamic loader's code: blocks it takes for its own bookkeeping
// (a library loaded and unloaded leaves some) are counted and can fail, but
// are not the call's to free.
std::uintptr_t loaderBegin = 0;
std::uintptr_t loaderEnd = 0;

// dl_iterate_phdr callback: returning 0 skips objects whose name lacks "/ld-linux". For the loader
// it keeps the range of its executable PT_LOAD segment, the last one winning if there are several,
// and returns 1 to stop the walk.
int findLoader(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/ld-linux") == nullptr) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
        loaderBegin = info->dlpi_addr + segment.p_vaddr;
        loaderEnd = loaderBegin + segment.p_memsz;
    }
    return 1;
}

// The range is half-open; until the loader has been found both ends are 0, so no caller matches.
bool fromLoader(const void* caller) {
    auto address = reinterpret_cast<std::uintptr_t>(caller);
    return address >= loaderBegin && address < loaderEnd;
}

class Locked {
public:
    Locked() {
        while (tableLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Locked() { tableLock.clear(std::memory_order_release); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

std::size_t slotOf(const void* block) {
    auto key = reinterpret_cast<std::uintptr_t>(block);
    // Drops the low four bits of the address, multiplies, and masks the product to a slot index.
    return static_cast<std::size_t>((key >> 4) * 0x9E3779B97F4A7C15ull) & (slots - 1);
}

void track(void* block) {
    if (block == nullptr) return;
    Locked lock;
    std::size_t slot = slotOf(block);
    // Linear probing, at most slots steps; the block takes the first empty or removed slot.
    for (std::size_t probe = 0; probe < slots; ++probe, slot = (slot + 1) & (slots - 1)) {
        if (table[slot] == emptySlot || table[slot] == removedSlot) {
            table[slot] = reinterpret_cast<std::uintptr_t>(block);
            ++live;
            return;
        }
    }
    // When the table is full, live is not incremented, so the tally's live count can no longer be
    // relied on.
    overflowed = true;
}

void untrack(void* block) {
    if (block == nullptr) return;
    Locked lock;
    // With nothing tracked, the probe is skipped.
    if (live == 0) return;
    std::size_t slot = slotOf(block);
    for (std::size_t probe = 0; probe < slots; ++probe, slot = (slot + 1) & (slots - 1)) {
        // An empty slot ends the chain: the block was never tracked, for instance because it was
        // made before the watch or by the loader.
        if (table[slot] == emptySlot) return;
        if (table[slot] == reinterpret_cast<std::uintptr_t>(block)) {
            table[slot] = removedSlot;
            --live;
            return;
        }
    }
}

// Counts one allocation of a watch and says whether it is to fail.
bool failsNow() {
    // Outside a watch, nothing is counted and nothing fails.
    if (!watching.load(std::memory_order_relaxed)) return false;
    long now = ++allocations;
    long nth = target.load();
    // With target 3, only the third allocation fails; with persist, the third and every later one
    // fail. Target 0 never fails.
    bool fail = nth != 0 && (now == nth || (persistent.load() && now > nth));
    if (fail) {
        ++failures;
        errno = ENOMEM;
    }
    return fail;
}

void* made(void* block, const void* caller) {
    // A block is tracked only during a watch and only when its caller is not the loader; a null
    // block passes through untracked.
    if (watching.load(std::memory_order_relaxed) && !fromLoader(caller)) track(block);
    return block;
}

}  // namespace

namespace allocation_shim {

void watch(long failAt, bool persist) {
    // The loader's range is looked up on the first watch only.
    if (loaderEnd == 0) dl_iterate_phdr(findLoader, nullptr);
    {
        Locked lock;
        // Clears the whole table so that blocks from an earlier watch are not counted as live.
        for (std::uintptr_t& slot : table) slot = emptySlot;
        live = 0;
        overflowed = false;
    }
    allocations = 0;
    failures = 0;
    target = failAt;
    persistent = persist;
    // Watching is turned on last, after every counter has been reset.
    watching = true;
}

// The table is left as it is, so later frees still untrack their blocks.
void stop() { watching = false; }

Tally tally() {
    Locked lock;
    return {allocations.load(), failures.load(), live, overflowed};
}

}  // namespace allocation_shim

// The C library takes these in place of its own for the whole process,
// its internal calls and libstdc++'s operator new included; the build hides
// symbols by default, so they are shown here.
#define VORN_HEAP extern "C" __attribute__((visibility("default")))

VORN_HEAP void* malloc(std::size_t bytes) {
    if (failsNow()) return nullptr;
    // __builtin_return_address(0) is this wrapper's caller, which made compares with the loader's
    // range.
    return made(__libc_malloc(bytes), __builtin_return_address(0));
}

VORN_HEAP void* calloc(std::size_t count, std::size_t bytes) {
    if (failsNow()) return nullptr;
    return made(__libc_calloc(count, bytes), __builtin_return_address(0));
}

VORN_HEAP void* realloc(void* block, std::size_t bytes) {
    // A null block makes realloc an ordinary allocation, counted and possibly failed as malloc is.
    if (block == nullptr) {
        if (failsNow()) return nullptr;
        return made(__libc_malloc(bytes), __builtin_return_address(0));
    }
    // Size zero releases the block: it is untracked and is neither counted nor failed.
    if (bytes == 0) {
        untrack(block);
        return __libc_realloc(block, 0);
    }
    // An injected failure returns null and leaves the old block allocated and still tracked.
    if (failsNow()) return nullptr;
    void* moved = __libc_realloc(block, bytes);
    if (moved != nullptr) {
        untrack(block);
        made(moved, __builtin_return_address(0));
    }
    return moved;
}

VORN_HEAP void free(void* block) {
    // Untracking before the block is freed stops another thread from getting the same address from
    // malloc and having its new entry removed instead.
    untrack(block);
    __libc_free(block);
}

VORN_HEAP void* memalign(std::size_t alignment, std::size_t bytes) {
    if (failsNow()) return nullptr;
    return made(__libc_memalign(alignment, bytes), __builtin_return_address(0));
}

// Forwards to memalign, so each aligned_alloc is counted once.
VORN_HEAP void* aligned_alloc(std::size_t alignment, std::size_t bytes) { return memalign(alignment, bytes); }

VORN_HEAP int posix_memalign(void** result, std::size_t alignment, std::size_t bytes) {
    // An alignment that is not a power-of-two multiple of the pointer size is rejected with EINVAL
    // before anything is counted.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, bytes);
    // The error is returned as ENOMEM, and *result is left untouched on failure.
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}

