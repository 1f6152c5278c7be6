// The cabinet library's output read back by every extractor a user may have:
// cabextract, 7-Zip, bsdtar (libarchive), gcab and Wine's extrac32 (over
// Wine's own cabinet library).
#pragma once

#include <string>
#include <vector>

namespace cabinet_test {

// A file the cabinet must hold: its stored name ('/' for the format's
// backslash) and its bytes.
struct Packed {
    std::string name;
    std::string bytes;
};

// Each reader extracts the whole cabinet into a folder of its own, which
// must then hold exactly these files with these bytes. Wine is used when it
// is installed, and said to be missing otherwise. Reports through gtest.
void expectEveryReaderExtracts(const std::string& cabinet, const std::vector<Packed>& files);


}  // namespace cabinet_test
