// The worker pool: from a folder's second block on, blocks are compressed
// on worker threads, one per core the process may run on, a run of
// consecutive blocks at a time, with the block before the run as its first
// block's history. A block's bytes depend only on its input and the input
// before it, so the cabinet does not depend on how many workers made it,
// nor on which of them made which block. The workers only
// code buffers they are handed; every callback runs on the caller's thread,
// blocks are written in order, and the workers' memory is taken through the
// allocation callback before they start.
#pragma once

#include <cstdint>

#include "platform/cabinet_library/context.h"

namespace fci {

enum class PoolStart { started, unavailable, failed };

// Takes the workers' memory, then starts them. A worker that cannot start is
// no failure: the others do its share, or with none (unavailable) the
// caller compresses.
PoolStart startPool(Context* cx);

// Ends the workers (each finishes the run in its hands first) and gives
// back everything the pool took. Safe on a pool only partly set up.
void stopPool(Context* cx);

// Adds the input buffer's block to the run being filled; a full run goes to
// the workers, and the runs they have finished are written.
bool handToWorkers(Context* cx, PFNFCISTATUS status);

// Writes every block still with the workers, waiting for them.
bool writeAllInFlight(Context* cx, PFNFCISTATUS status);

// Blocks handed to the workers and not yet written.
std::uint64_t blocksInFlight(const Context* cx);

}  // namespace fci
