// How the command reaches the services. On 32-bit Windows the command plays
// the VM of the raw native interface (the JNI VM is the tests' vm_host), calls
// the exports with its strings and arrays, and hears the traces through the
// sink it exports; everywhere else it calls the services directly and reads
// what each call said from the call's own collection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class PpmPicture;

namespace calls {

bool copyToClipboard(std::string_view text);
bool showFile(std::string_view directory, std::string_view file);
bool makeCab(const std::vector<std::string>& entries, std::string_view cabDirectory, std::string_view cabName);
bool makeTransparent(std::string_view gifFile);
bool saveJpeg(std::string_view jpegFile, const PpmPicture& picture);
bool wav2au(std::string_view wavFile, std::string_view auFile);
// The native interface version.
int version();

// What the library traced during a call (name may be null), as the command
// says it; defined by the command. The other messages of a call come out as
// they would from the library itself: boxes as "Error: text" lines on
// standard error, printed lines on standard output.
void heardTrace(const char* text, const char* name);

}  // namespace calls
