#include "support/errors.h"

#include <atomic>

#include "platform/message_box.h"
#include "platform/program_export.h"

namespace {

std::atomic<TraceObserver> observer{nullptr};

// The host's sink, looked up once.
TraceObserver hostSink() {
    static TraceObserver const found = programExport<TraceObserver>(hostTraceSinkName);
    return found;
}

}  // namespace

void showError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONSTOP); }

void traceMessage(const char* text) {
    TraceObserver watch = observer.load();
    if (watch == nullptr) watch = hostSink();
    if (watch != nullptr) watch(text);
}

TraceObserver setTraceObserver(TraceObserver next) { return observer.exchange(next); }

