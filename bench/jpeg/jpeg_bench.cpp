// VornNative_saveJPEG against bare libjpeg-turbo on the same 4096 x 4096
// pictures. Ours is timed from the VM's array to the closed file; the floor
// starts from BGR rows that are already there and writes through stdio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/jpeg/picture.h"
#include "native/VornNative.h"
#include "vm/vm.h"

namespace {

const struct {
    const char* name;
    const char* command;
} sources[] = {
    {"rose", "convert rose: -resize 4096x4096! -depth 8 ppm:-"},
    {"plasma", "convert -seed 1 -size 4096x4096 plasma:fractal -depth 8 ppm:-"},
    // A camera's grain: the detail that a real photograph of this size has
    // and the smooth enlargements lack.
    {"grain", "convert -seed 1 rose: -resize 4096x4096! -attenuate 0.5 +noise Gaussian -depth 8 ppm:-"},
};

std::string scratch;  // the folder the files go to

// --pictures=DIR takes DIR/NAME.ppm instead of making the pictures, so that
// other benchmarks can time the very same pixels.
std::string pictureCommand(int argc, char** argv, std::size_t i) {
    const char prefix[] = "--pictures=";
    for (int a = 1; a < argc; ++a)
        if (std::strncmp(argv[a], prefix, sizeof prefix - 1) == 0)
            return std::string("cat '") + (argv[a] + sizeof prefix - 1) + "/" + sources[i].name + ".ppm'";
    return sources[i].command;
}

void saveJpeg(benchmark::State& state, const BenchPicture* picture) {
    vm::IntArray array(static_cast<std::int32_t>(picture->values.size()));
    std::copy(picture->values.begin(), picture->values.end(), array.elements());
    vm::LocalString name((scratch + "/ours.jpg").c_str());
    for (auto _ : state) {
        if (VornNative_saveJPEG(0, name.handle(), array.handle(), picture->width, picture->height) != 1) {
            state.SkipWithError("VornNative_saveJPEG failed");
            break;
        }
    }
}

void libjpegFloor(benchmark::State& state, const BenchPicture* picture) {
    std::string path = scratch + "/floor.jpg";
    for (auto _ : state) {
        if (!compressWithLibjpeg(*picture, path.c_str())) {
            state.SkipWithError("libjpeg compression failed");
            break;
        }
    }
}

// Collects the medians and prints the table once everything has run.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    struct Times {
        double real = 0, cpu = 0;  // milliseconds
    };
    std::map<std::string, Times> medians;
};

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/vorn-bench-jpeg-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    scratch = folder;

    static BenchPicture pictures[std::size(sources)];
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        if (!makePicture(sources[i].name, pictureCommand(argc, argv, i), pictures[i])) {
            std::fprintf(stderr, "cannot make the %s picture with ImageMagick\n", sources[i].name);
            return 1;
        }
        const BenchPicture* picture = &pictures[i];
        benchmark::RegisterBenchmark(("saveJPEG/" + picture->name).c_str(), saveJpeg, picture)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5);
        benchmark::RegisterBenchmark(("libjpeg/" + picture->name).c_str(), libjpegFloor, picture)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5);
    }

    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Medians of five repetitions; wall time, and the thread's processor time
    // (which other work on a shared machine disturbs less).
    std::printf("\n| picture | VornNative_saveJPEG ms (wall / cpu) | libjpeg-turbo floor ms (wall / cpu) | ratio (wall / cpu) "
                "| goal |\n|---|---|---|---|---|\n");
    for (const BenchPicture& picture : pictures) {
        TableReporter::Times ours = reporter.medians["saveJPEG/" + picture.name];
        TableReporter::Times floor = reporter.medians["libjpeg/" + picture.name];
        if (ours.real > 0 && floor.real > 0 && floor.cpu > 0)
            std::printf("| %s %dx%d | %.1f / %.1f | %.1f / %.1f | %.3f / %.3f | within 1.05 |\n", picture.name.c_str(),
                        picture.width, picture.height, ours.real, ours.cpu, floor.real, floor.cpu,
                        ours.real / floor.real, ours.cpu / floor.cpu);
    }
    // For bench/jpeg/run.sh, which sets the JVM's times beside the floor.
    for (const BenchPicture& picture : pictures)
        std::printf("floor %s %.1f %.1f\n", picture.name.c_str(), reporter.medians["libjpeg/" + picture.name].real,
                    reporter.medians["libjpeg/" + picture.name].cpu);
    std::remove((scratch + "/ours.jpg").c_str());
    std::remove((scratch + "/floor.jpg").c_str());
    rmdir(folder);
    return 0;
}
