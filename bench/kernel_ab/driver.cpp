// Compares kernel sets built from different revisions in one process, on the same buffers,
// alternating between them. Built and run by kernel_ab.sh, which defines VARIANTS as a list
// of V(name) and compiles each variant's kernel files with renamed install functions.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "layers/blend_kernels.h"
#include "layers/blend_tables.h"
#include "layers/compositor.h"

namespace vx {
#define V(n)                                                                                       \
    void InstallSse2Kernels_##n(PixelRoutines&);                                                   \
    void InstallAvx2Kernels_##n(PixelRoutines&);
VARIANTS
#undef V
} // namespace vx

namespace {

using namespace vx;

struct Variant {
    const char* name;
    void (*sse2)(PixelRoutines&);
    void (*avx2)(PixelRoutines&);
};

struct Case {
    int kind, mode, opacity, level;
};

} // namespace

// kernel_ab_driver ROUNDS (KIND MODE OPACITY LEVEL)...: for each case, ROUNDS rounds of every
// variant in turn, each round the best of eight passes over a 1280x720 picture; prints the
// best and the median round per variant in microseconds.
int main(int argc, char** argv) {
    const std::vector<Variant> variants = {
#define V(n) {#n, InstallSse2Kernels_##n, InstallAvx2Kernels_##n},
        VARIANTS
#undef V
    };
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<Case> cases;
    for (int a = 2; a + 3 < argc; a += 4) {
        cases.push_back({std::atoi(argv[a]), std::atoi(argv[a + 1]), std::atoi(argv[a + 2]),
                         std::atoi(argv[a + 3])});
    }
    static BlendTables tables;
    BuildBlendTables(tables);
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    std::mt19937 random(5);
    auto picture = [&random] {
        std::vector<uint8_t> bytes(std::size_t{kWidth} * kHeight * 4);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        return bytes;
    };
    const auto source = picture();
    const auto mask = picture();
    auto destination = picture();
    for (const Case& c : cases) {
        MaskWeights weights;
        BuildMaskWeights(weights, 128, 16, c.opacity);
        std::vector<BlendKernel> kernels;
        for (const Variant& v : variants) {
            PixelRoutines routines;
            InstallReferenceKernels(routines);
            (c.level == 1 ? v.sse2 : v.avx2)(routines);
            kernels.push_back(routines.Kernel(c.mode, static_cast<JobKind>(c.kind), c.opacity));
        }
        std::vector<std::vector<double>> times(variants.size());
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t v = 0; v < variants.size(); ++v) {
                double best = 1e9;
                for (int pass = 0; pass < 8; ++pass) {
                    const auto start = std::chrono::steady_clock::now();
                    for (int y = 0; y < kHeight; ++y) {
                        const std::size_t offset = std::size_t{kWidth} * 4 * y;
                        KernelRow row;
                        row.destination = destination.data() + offset;
                        row.source = source.data() + offset;
                        row.mask = mask.data() + offset;
                        SetRowWeights(row, weights);
                        row.table = tables.modes[static_cast<std::size_t>(c.mode)].data();
                        row.pixels = kWidth;
                        row.opacity = c.opacity;
                        kernels[v](row);
                    }
                    best = std::min(best, std::chrono::duration<double>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
                }
                times[v].push_back(best * 1e6);
            }
        }
        std::printf("kind %d mode %2d opacity %3d %s:", c.kind, c.mode, c.opacity,
                    c.level == 1 ? "sse2" : "avx2");
        for (std::size_t v = 0; v < variants.size(); ++v) {
            auto t = times[v];
            std::sort(t.begin(), t.end());
            std::printf("  %s %.1f (median %.1f)", variants[v].name, t.front(), t[t.size() / 2]);
        }
        std::printf("\n");
    }
    return 0;
}
