// vorn save-jpeg's work with the array's page size chosen, to measure what
// huge pages bring: ppm_save [--small-pages] IN.ppm OUT.jpg
#include <cstdio>
#include <cstring>

#include "cli/ppm.h"
#include "native/VornNative.h"
#include "vm/vm.h"

int main(int argc, char** argv) {
    bool small = argc == 4 && std::strcmp(argv[1], "--small-pages") == 0;
    if (argc != 3 && !small) {
        std::fprintf(stderr, "usage: ppm_save [--small-pages] IN.ppm OUT.jpg\n");
        return 2;
    }
    const char* in = argv[argc - 2];
    PpmPicture picture;
    const char* problem = "";
    if (!picture.read(in, problem, PpmOptions{!small})) {
        std::fprintf(stderr, "ppm_save: %s: %s\n", in, problem);
        return 1;
    }
    vm::LocalString file(argv[argc - 1]);
    return VornNative_saveJPEG(0, file.handle(), picture.handle(), picture.width(), picture.height()) == 1 ? 0 : 1;
}
