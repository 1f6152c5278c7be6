#include "support/errors.h"

#include <atomic>

#include "platform/library_loader.h"
#include "platform/message_box.h"

namespace {

std::atomic<TraceObserver> observer{nullptr};

// The host's sink, looked up once.
TraceObserver hostSink() {
    static TraceObserver const found = [] {
        FARPROC address = GetProcAddress(GetModuleHandleA(nullptr), hostTraceSinkName);
        TraceObserver sink;
        static_assert(sizeof sink == sizeof address);
        __builtin_memcpy(&sink, &address, sizeof sink);
        return sink;
    }();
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

