// The conversion done step by step: the whole data in one block, a second
// block with one channel, a third with the picked frames, then the writer.
// Slow and memory-hungry on purpose; it is the yardstick the one-pass
// conversion must match byte for byte.
#pragma once

#include <string>
#include <vector>

namespace reference {

struct Conversion {
    bool converted = false;
    std::string au;                  // the AU file when converted
    std::vector<std::string> boxes;  // as the recorder shows them: "Error: ..."
};

// The WAV file's bytes in, the AU file's bytes out.
Conversion wav2au(const std::string& wav);

// G.711 mu-law, with the exponent found by shifting rather than a table.
unsigned char muLaw(int sample);

}  // namespace reference
