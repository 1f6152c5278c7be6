// The samples vorn demo works on, carried in the program itself so that the
// demo runs wherever vorn is installed.
#pragma once

#include <cstddef>

struct Sample {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};

// A sample by its file name (sample.gif, sample.ppm, sample.wav); null for
// none.
const Sample* findSample(const char* name);
