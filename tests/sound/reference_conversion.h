// The conversion done step by step: the whole data in one block, a second
// block with one channel, a third with the picked frames, then the writer.
// Slow and memory-hungry on purpose; it is the yardstick the one-pass
// conversion must match byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct Conversion {
    bool converted = false;
    std::string au;                   // the AU file when converted
    std::vector<std::string> boxes;   // as the recorder shows them: "Error: ..."
    std::vector<std::string> traces;  // as the recorder shows them
};

// The WAV file's bytes in, the AU file's bytes out; `name` is the file's
// name, for the traces.
Conversion wav2au(const std::string& wav, const std::string& name);

// One sample of a WAV coding (the "fmt " tag and the sample width) as a
// signed 16-bit value; false for a coding that does not convert. `bytes`
// holds the sample's bytes and may be longer.
bool sampleValue(unsigned tag, unsigned bits, const std::uint8_t* bytes, int* value);

// G.711 mu-law, with the exponent found by shifting rather than a table.
unsigned char muLaw(int sample);

}  // namespace reference
