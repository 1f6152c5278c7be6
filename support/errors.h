// What the user sees, and what only a diagnostic would.
#pragma once

// The modal box captioned "Error" with the stop icon and one OK button.
void showError(const char* text);

// Takes a diagnostic text and discards it. Callers trace a message, then in a
// second call the name it concerns (which may be null).
void traceMessage(const char* text);

// Tests may watch the traces; the sink stays a sink for everyone else.
using TraceObserver = void (*)(const char* text);
TraceObserver setTraceObserver(TraceObserver observer);

// The same sink for the library's host, exported: the command shows the
// traces on standard error. A Java VM sets none, so its traces stay silent.
#ifdef _WIN32
extern "C" __declspec(dllexport) TraceObserver vornSetTraceSink(TraceObserver sink);
#else
extern "C" __attribute__((visibility("default"))) TraceObserver vornSetTraceSink(TraceObserver sink);
#endif
