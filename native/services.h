// The six services in plain C++ types: the one entry of each, which every
// host calls (the raw exports over the VM's strings and arrays, the JNI
// bridge, the vorn command). Each is true when its work was done whole.
//
// Every file and directory name is checked here, whoever converted it: more
// than 255 bytes, or a zero byte inside, and the call is refused with false
// before anything is touched. Cut to fit, or stopped at the zero, such a
// name could name another file, which would then be overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/pixel_source.h"

namespace services {

// The text up to its first zero byte (where a CF_TEXT text ends), whole
// however long, on the clipboard; true only once the desktop's clipboard
// holds it. A failure is traced with its reason.
bool copyToClipboard(std::string_view text);

// Starts the program associated with file, found from directory (an empty
// directory hands the file to the shell's default action); false when no
// program is associated or it could not be started.
bool showFile(std::string_view directory, std::string_view file);

// Packs the entries into the cabinet named by cabDirectory and cabName
// joined without a separator; "+" closes a folder. A relative entry is read
// from cabDirectory and stored under its name as given. An entry may be of
// any length, but holds no zero byte.
bool makeCab(const std::string_view* entries, std::size_t count, std::string_view cabDirectory,
             std::string_view cabName);
// The same with each file stored under its own name: storedNames holds one
// for each entry (those of the "+" entries are not read), of any length,
// without a zero byte; a '/' in it separates folders as in an entry.
bool makeCab(const std::string_view* entries, const std::string_view* storedNames, std::size_t count,
             std::string_view cabDirectory, std::string_view cabName);

// Makes the top-left pixel's colour transparent and rewrites the file; true
// too for a file that already declares a transparent colour (left as it is).
bool makeTransparent(std::string_view gifFile);

// Saves width x height pixels (0xRRGGBB, top row first) as a JPEG file.
bool saveJpeg(std::string_view jpegFile, PixelSource& pixels, std::int32_t width, std::int32_t height);
// The same from count elements lying in one block.
bool saveJpeg(std::string_view jpegFile, const std::int32_t* elements, std::int64_t count, std::int32_t width,
              std::int32_t height);

bool wav2au(std::string_view wavFile, std::string_view auFile);

}  // namespace services
