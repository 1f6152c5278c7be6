// The C library's heap, replaced in the allocation sweep's program: while a
// watch is on, every malloc, calloc, realloc and aligned allocation (and so
// every operator new, which reaches malloc) is counted, the chosen ones fail
// as an exhausted heap does, and the blocks made are tracked until freed.
// Outside a watch the heap is the C library's, untouched.
#pragma once

namespace allocation_shim {

struct Tally {
    long allocations;  // made while watched, failed ones included
    long failed;       // of those, how many were made to fail
    long live;         // blocks made while watched and not freed since
    bool overflowed;   // too many live blocks to track: live is unknown
};

// Starts a watch. failAt 0: nothing fails; n: the nth allocation fails, and
// with persist every later one too.
void watch(long failAt, bool persist);
// Ends the watch; blocks it made stay tracked (freeing one still counts).
void stop();
Tally tally();

}  // namespace allocation_shim
