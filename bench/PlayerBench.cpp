// The player as a user runs it: two copies of the real mv_x, each in a program folder of its own
// and played headless by the test input plugin (tests/MV_X/driver/, task "bench"), run at the
// same time on a 4000 x 3000 and a 640 x 480 picture. Each imports its picture, clears the
// liquid and stands still for 10 s, then takes the same 24 shots from the same emission spot.
// The plugin measures inside the program: CPU time over wall time while still, and CPU time per
// painted frame while the shots' drops live (frames are counted, so a program that skipped frames
// could not look cheap). The medians of five runs are printed beside the targets, which are not
// enforced.
//   bench_player [work folder]   (default: a fresh folder in the system temp folder, removed)
#include "Spawn.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int Runs = 5;
// A frame starts at most every 33 ms.
constexpr double FrameMs = 33.0;
constexpr double StillTarget = 1.0; // % of a core, at either size
constexpr double RatioTarget = 1.5; // large over small, still and per frame
// Still below this share, a ratio of the two sizes is noise.
constexpr double NothingPercent = 0.1;

struct Size {
    const char* label;
    int width;
    int height;
};
constexpr Size Sizes[] = {{"640x480", 640, 480}, {"4000x3000", 4000, 3000}};

// A 24-bit BMP file of a picture with the grain of a photo: smooth gradients and noise, the
// same every run.
void WritePicture(const fs::path& file, int w, int h) {
    constexpr uint32_t Headers = 14 + 40;
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) / 4 * 4;
    const uint32_t size = Headers + stride * static_cast<uint32_t>(h);
    std::vector<char> bytes(size);
    auto put = [&](size_t at, uint32_t value, int count) {
        for (int b = 0; b < count; ++b)
            bytes[at + static_cast<size_t>(b)] = static_cast<char>(value >> (8 * b));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, size, 4);
    put(10, Headers, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        char* row = bytes.data() + Headers + stride * static_cast<uint32_t>(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            row[3 * x] = static_cast<char>(std::clamp(x * 255 / w + noise, 0, 255));
            row[3 * x + 1] = static_cast<char>(std::clamp(y * 255 / h + noise, 0, 255));
            row[3 * x + 2] = static_cast<char>(std::clamp(128 + noise, 0, 255));
        }
    }
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// Starts a program with the given variables added to the environment, its output into a file.
pid_t Start(const std::string& program, const std::vector<std::string>& variables,
            const std::string& output) {
    return bench::Spawn({program}, variables, output);
}

bool Finished(pid_t pid) {
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A phase the plugin logged as "<phase>: cpu <ms> ms wall <ms> ms paints <n>".
struct Phase {
    double cpuMs = 0;
    double wallMs = 0;
    double paints = 0;
};

std::optional<Phase> ReadPhase(const std::string& log, const std::string& name) {
    const size_t p = log.find(name + ": cpu ");
    if (p == std::string::npos) return std::nullopt;
    Phase phase;
    if (std::sscanf(log.c_str() + p + name.size(), ": cpu %lf ms wall %lf ms paints %lf",
                    &phase.cpuMs, &phase.wallMs, &phase.paints) != 3)
        return std::nullopt;
    return phase;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> stillPercent, playingMsPerFrame, frames, possibleFrames;
};

} // namespace

int main(int argc, char** argv) {
    const bool own = argc < 2;
    const fs::path work =
        own ? fs::temp_directory_path() / ("bench_player." + std::to_string(getpid()))
            : fs::path(argv[1]);
    std::vector<fs::path> programs;
    for (const Size& size : Sizes) {
        const fs::path dir = work / size.label;
        fs::create_directories(dir);
        // A copy, not a link: the program finds its folder through the executable's own path.
        fs::copy_file(MV_X_PROGRAM, dir / "mv_x", fs::copy_options::overwrite_existing);
        fs::copy(MV_PROGRAM_DIR "/ekiimg", dir / "ekiimg",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        WritePicture(work / (std::string(size.label) + ".bmp"), size.width, size.height);
        programs.push_back(dir);
    }

    Figures figures[std::size(Sizes)];
    bool ok = true;
    for (int run = 1; run <= Runs && ok; ++run) {
        std::vector<pid_t> children;
        for (size_t i = 0; i < programs.size(); ++i) {
            fs::remove_all(programs[i] / "album");
            fs::remove(programs[i] / "driver.log");
            const fs::path picture = work / (std::string(Sizes[i].label) + ".bmp");
            children.push_back(Start((programs[i] / "mv_x").string(),
                                     {"QT_QPA_PLATFORM=offscreen",
                                      std::string("QT_PLUGIN_PATH=") + MV_DRIVER_PLUGINS,
                                      "QT_QPA_GENERIC_PLUGINS=mvxdriver:bench;" + picture.string()},
                                     (programs[i] / "output.log").string()));
        }
        std::printf("run %d:", run);
        for (size_t i = 0; i < programs.size(); ++i) {
            const bool finished = Finished(children[i]);
            const std::string log = ReadText(programs[i] / "driver.log");
            const auto still = ReadPhase(log, "still"), playing = ReadPhase(log, "playing");
            if (!finished || !still || !playing || playing->paints == 0) {
                std::printf("\nmv_x on %s failed:\n%s\n", Sizes[i].label, log.c_str());
                ok = false;
                continue;
            }
            Figures& f = figures[i];
            f.stillPercent.push_back(100.0 * still->cpuMs / still->wallMs);
            f.playingMsPerFrame.push_back(playing->cpuMs / playing->paints);
            f.frames.push_back(playing->paints);
            f.possibleFrames.push_back(playing->wallMs / FrameMs);
            std::printf("  %s still %.2f %% of a core, playing %.2f ms per frame (%.0f frames "
                        "in %.1f s)",
                        Sizes[i].label, f.stillPercent.back(), f.playingMsPerFrame.back(),
                        playing->paints, playing->wallMs / 1000);
        }
        std::printf("\n");
    }
    if (ok) {
        const Figures &small = figures[0], &large = figures[1];
        std::printf("\nmedian of %d runs, both programs at once:\n", Runs);
        for (size_t i = 0; i < std::size(Sizes); ++i)
            std::printf("  %-9s still %.2f %% of a core (target < %.1f), playing %.2f ms CPU per "
                        "frame, %.0f frames of at most %.0f\n",
                        Sizes[i].label, Median(figures[i].stillPercent), StillTarget,
                        Median(figures[i].playingMsPerFrame), Median(figures[i].frames),
                        Median(figures[i].possibleFrames));
        // The two programs of a run shared the machine as it was then: the ratio per frame is
        // taken run by run. Still, both programs may be too near nothing for a ratio to tell.
        std::vector<double> playing;
        for (size_t run = 0; run < small.frames.size(); ++run)
            playing.push_back(large.playingMsPerFrame[run] / small.playingMsPerFrame[run]);
        const double stillSmall = Median(small.stillPercent),
                     stillLarge = Median(large.stillPercent);
        std::printf("  4000x3000 over 640x480: still %.2fx%s, per frame %.2fx (median of the runs' "
                    "ratios; targets <= %.1fx)\n",
                    stillLarge / stillSmall,
                    std::max(stillSmall, stillLarge) < NothingPercent ? " (both next to nothing)"
                                                                      : "",
                    Median(playing), RatioTarget);
    }
    if (own) fs::remove_all(work);
    return ok ? 0 : 1;
}
