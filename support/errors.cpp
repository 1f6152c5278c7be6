#include "support/errors.h"

#include "platform/message_box.h"
#include "platform/program_export.h"

namespace {

// The host's sink, looked up once.
TraceSink hostSink() {
    static TraceSink const found = programExport<TraceSink>(hostTraceSinkName);
    return found;
}

}  // namespace

void showError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONSTOP); }

void traceMessage(const char* text, const char* name) {
    if (TraceSink sink = hostSink(); sink != nullptr) sink(text, name);
}
