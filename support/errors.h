// What the user sees, and what only a diagnostic would. Every message is
// also kept by the collections open on the calling thread (collection.h),
// and a quiet one keeps it from the user.
#pragma once

#include <string_view>

// The modal box captioned "Error" with the stop icon and one OK button.
void showError(const char* text);

// A diagnostic: a text ("File not found: ") and the name it concerns, which
// may be null. It reaches the host program's sink when the host has one, and
// is discarded otherwise.
void traceMessage(const char* text, const char* name);

// A line on standard output, as the cabinet builder reports a failed call.
void printLine(const char* text);

// Why a call was refused where nothing else says so (a name too long to
// take): kept for a collecting host only, shown nowhere.
void noteRefusal(std::string_view text, std::string_view name);

// A host program that wants the traces (the vorn command on 32-bit Windows,
// the tests) exports a TraceSink under this name, as a plain C function. A
// Java VM exports none, so its traces stay silent; the library itself
// exports nothing more.
using TraceSink = void (*)(const char* text, const char* name);
constexpr char hostTraceSinkName[] = "vornTraceSink";
