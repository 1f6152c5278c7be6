// What the user sees, and what only a diagnostic would.
#pragma once

// The modal box captioned "Error" with the stop icon and one OK button.
void showError(const char* text);

// A diagnostic: a text ("File not found: ") and the name it concerns, which
// may be null. It reaches the host program's sink when the host has one, and
// is discarded otherwise.
void traceMessage(const char* text, const char* name);

// A host program that wants the traces (the vorn command, the tests)
// exports a TraceSink under this name, as a plain C function. A Java VM
// exports none, so its traces stay silent; the library itself exports
// nothing more.
using TraceSink = void (*)(const char* text, const char* name);
constexpr char hostTraceSinkName[] = "vornTraceSink";
