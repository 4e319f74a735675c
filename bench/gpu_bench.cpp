// gpu_bench: a frame of the GPU renderer (upload, draw, present) against the software
// renderer's bilinear scaling, both for a 1280 x 720 picture shown at 1920 x 1080.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./build/release/bench/gpu_bench [FRAMES]
//
// For each effect: (a) the whole picture uploaded, drawn and presented; (b) the same with 64
// changed rows uploaded. (c) the software renderer's bilinear scaling on the calling thread
// and on two workers. Each figure is the mean of FRAMES frames (default 60) after 5 to warm
// up: wall time, and the CPU time of the calling thread (the engine's frame thread), which is
// what the renderer costs the engine whatever the rasteriser does on its own threads. Each GL
// frame ends with glFinish so that its wall time includes the drawing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <time.h>

#include "layers/blend_kernels.h"
#include "layers/picture_scaling.h"
#include "layers/pixel_workers.h"
#include "platform/sdl/sdl_platform.h"

namespace {

using vx::PixelBuffer;

constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 720;
constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;
constexpr int kWarmUp = 5;

struct Timing {
    double wall_us = 0;
    double cpu_us = 0;
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Frame>
Timing Measure(int frames, Frame&& frame) {
    for (int i = 0; i < kWarmUp; ++i) {
        frame(i);
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ThreadCpuSeconds();
    for (int i = 0; i < frames; ++i) {
        frame(i);
    }
    const double cpu = ThreadCpuSeconds() - cpu_start;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {wall.count() * 1e6 / frames, cpu * 1e6 / frames};
}

PixelBuffer Picture() {
    PixelBuffer picture;
    if (!vx::AllocatePixelBuffer(picture, kPictureWidth, kPictureHeight)) {
        std::exit(1);
    }
    uint32_t state = 12345;
    for (uint8_t& byte : picture.bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return picture;
}

void Print(const char* name, const Timing& t, const Timing* reference, const char* against) {
    std::printf("%-44s %9.0f us wall %9.0f us cpu", name, t.wall_us, t.cpu_us);
    if (reference != nullptr) {
        std::printf("   %5.2fx wall, %5.2fx cpu of %s", t.wall_us / reference->wall_us,
                    t.cpu_us / reference->cpu_us, against);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: gpu_bench [FRAMES]\n");
        return 2;
    }
    std::string error;
    auto sdl = vx::platform::sdl::SdlPlatform::Create(nullptr, error);
    if (!sdl) {
        std::fprintf(stderr, "gpu_bench: no display (%s); run it under xvfb-run\n", error.c_str());
        return 1;
    }
    PixelBuffer picture = Picture();

    // (c) first: the software renderer's bilinear path at the best kernel level.
    vx::KernelLevel level = vx::KernelLevel::Reference;
    for (const vx::KernelLevel candidate : {vx::KernelLevel::Sse2, vx::KernelLevel::Avx2}) {
        level = vx::KernelLevelSupported(candidate) ? candidate : level;
    }
    const vx::PixelRoutines routines = vx::MakePixelRoutines(level);
    PixelBuffer scaled;
    if (!vx::AllocatePixelBuffer(scaled, kOutputWidth, kOutputHeight)) {
        return 1;
    }
    auto bilinear = [&](vx::PixelWorkers* workers) {
        return Measure(frames, [&](int) {
            vx::ScaleBilinear(workers, scaled, picture, 0, 0, (kPictureWidth - 1) * 100,
                              (kPictureHeight - 1) * 100, routines.bilinear_rows);
        });
    };
    const Timing cpu_alone = bilinear(nullptr);
    vx::PixelWorkers workers;
    workers.Start(2);
    const Timing cpu_workers = bilinear(&workers);
    workers.Stop();
    std::printf("%d frames of %d x %d shown at %d x %d, kernel level %s\n", frames, kPictureWidth,
                kPictureHeight, kOutputWidth, kOutputHeight, vx::KernelLevelName(level));
    Print("(c) CPU bilinear, calling thread", cpu_alone, nullptr, "");
    Print("(c) CPU bilinear, two workers", cpu_workers, nullptr, "");

    vx::WindowSpec spec;
    spec.title_utf8 = "gpu bench";
    spec.client_width = kOutputWidth;
    spec.client_height = kOutputHeight;
    if (sdl->presenter.CreateGameWindow(spec) != vx::Status::Ok) {
        std::fprintf(stderr, "gpu_bench: no window\n");
        return 1;
    }
    sdl->presenter.ShowGameWindow(0);
    vx::HostEvent event;
    while (sdl->presenter.PollEvent(event)) {
    }
    for (const vx::GpuEffect effect : {vx::GpuEffect::SharpBilinear, vx::GpuEffect::Bicubic}) {
        vx::GpuSetup setup;
        setup.effect = effect;
        setup.texture_width = 2048;
        setup.texture_height = 1024;
        vx::platform::sdl::GlRenderer& gl = sdl->gpu;
        if (gl.Initialise(setup) != vx::GpuStartResult::Ok) {
            std::fprintf(stderr, "gpu_bench: the GPU renderer did not start: %s\n",
                         gl.Detail().c_str());
            return 1;
        }
        vx::GpuView view;
        view.client_width = kOutputWidth;
        view.client_height = kOutputHeight;
        view.picture_width = kPictureWidth;
        view.picture_height = kPictureHeight;
        view.quad.right = double{kOutputWidth} * setup.texture_width / kPictureWidth;
        view.quad.bottom = double{kOutputHeight} * setup.texture_height / kPictureHeight;
        auto frame = [&](int first_row, int last_row) {
            if (gl.Upload(picture, first_row, last_row) != vx::Status::Ok ||
                gl.Draw(view) != vx::Status::Ok || gl.Present() != vx::Status::Ok) {
                std::fprintf(stderr, "gpu_bench: %s\n", gl.Detail().c_str());
                std::exit(1);
            }
            gl.Finish();
        };
        const Timing whole = Measure(frames, [&](int) { frame(0, kPictureHeight - 1); });
        const Timing rows = Measure(frames, [&](int i) {
            const int first = (i * 64) % (kPictureHeight - 64);
            frame(first, first + 63);
        });
        const std::string name = effect == vx::GpuEffect::Bicubic ? "bicubic" : "sharp bilinear";
        std::printf("GPU: %s\n", gl.Detail().c_str());
        Print(("(a) GL " + name + ", whole picture").c_str(), whole, &cpu_alone,
              "(c) calling thread");
        Print(("(b) GL " + name + ", 64 rows").c_str(), rows, &whole, "(a)");
        gl.Release();
    }
    return 0;
}
