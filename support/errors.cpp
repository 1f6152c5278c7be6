/*
 * Offers each message to collectSaying first, with a null text offered as empty, and only when
 * that returns true shows it in a box, passes it to the host's trace sink or prints it;
 * noteRefusal only offers.
 */
#include "support/errors.h"

#include <cstdio>

#include "platform/message_box.h"
#include "platform/program_export.h"
#include "support/collection.h"

namespace {

// The host's sink, looked up once.
TraceSink hostSink() {
    // Static, so the export is looked up on the first call only, and a null result stays null.
    static TraceSink const found = programExport<TraceSink>(hostTraceSinkName);
    return found;
}

std::string_view orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void showError(const char* text) {
    if (collectSaying(Said::box, orEmpty(text))) MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONSTOP);
}

void traceMessage(const char* text, const char* name) {
    std::optional<std::string_view> named;
    if (name != nullptr) named = name;
    if (!collectSaying(Said::trace, orEmpty(text), named)) return;
    if (TraceSink sink = hostSink(); sink != nullptr) sink(text, name);
}

void printLine(const char* text) {
    if (collectSaying(Said::printed, orEmpty(text))) std::printf("%s\n", orEmpty(text).data());
}

void noteRefusal(std::string_view text, std::string_view name) { collectSaying(Said::note, text, name); }
