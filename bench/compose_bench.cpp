// Compositing throughput: our kernels by job kind and mode, pixman's nearest equivalents,
// memcpy as the physical limit, an eight-layer scene and bilinear upscaling.
//
// Each benchmark reports `x_memcpy`: its time per iteration divided by the time memcpy needs
// to move one picture of the same size (measured once per size).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "layers/compositor.h"
#include "layers/layer_tree.h"
#include "layers/picture_scaling.h"
#include "platform/headless/headless_platform.h"

#if ENGINE_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    int32_t width, height;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};

PixelBuffer RandomPicture(int32_t width, int32_t height, uint32_t seed) {
    PixelBuffer p;
    (void)AllocatePixelBuffer(p, width, height);
    std::mt19937 random(seed);
    for (uint8_t& b : p.bytes) {
        b = static_cast<uint8_t>(random());
    }
    return p;
}

// Seconds memcpy needs for one picture of this size (best of several runs).
double MemcpySeconds(int32_t width, int32_t height) {
    static std::map<std::pair<int32_t, int32_t>, double> cache;
    const auto key = std::make_pair(width, height);
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    const auto bytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    double best = 1e9;
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    cache[key] = best;
    return best;
}

void ReportRatio(benchmark::State& state, double seconds, double floor_seconds) {
    state.counters["x_memcpy"] =
        state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) / floor_seconds
                               : 0;
}

struct Kernels {
    Kernels() { BuildLayerTables(layers); }
    LayerSystem layers;
};

Kernels& SharedKernels() {
    static Kernels kernels;
    return kernels;
}

// args: size index, job kind, mode, opacity, kernel level, workers
void BM_Kernel(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto kind = static_cast<JobKind>(state.range(1));
    const auto mode = static_cast<int32_t>(state.range(2));
    const auto opacity = static_cast<int32_t>(state.range(3));
    const auto level = static_cast<KernelLevel>(state.range(4));
    const auto workers = static_cast<int32_t>(state.range(5));
    if (!KernelLevelSupported(level)) {
        state.SkipWithError("kernel level not supported");
        return;
    }
    Kernels& k = SharedKernels();
    const PixelRoutines routines = MakePixelRoutines(level);
    PixelWorkers pool;
    if (workers > 0) {
        pool.Start(workers);
    }
    PixelBuffer source = RandomPicture(size.width, size.height, 1);
    PixelBuffer mask = RandomPicture(size.width, size.height, 2);
    PixelBuffer destination = RandomPicture(size.width, size.height, 3);
    std::array<int32_t, 256> weights{};
    BuildMaskWeights(weights, 128, 16, opacity);
    PixelJob job;
    ComposeJob& c = job.compose;
    c.kernel = routines.Kernel(mode, kind, opacity);
    c.destination = destination.bytes.data();
    c.destination_pitch = static_cast<std::size_t>(size.width) * 4;
    c.source = source.bytes.data();
    c.source_pitch = c.destination_pitch;
    c.mask = mask.bytes.data();
    c.mask_pitch = c.destination_pitch;
    c.weights = weights.data();
    c.table = k.layers.tables->modes[static_cast<std::size_t>(mode)].data();
    c.pixels = size.width;
    c.opacity = opacity;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        pool.Run(job, 0, size.height);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{size.width} * size.height * 4);
    ReportRatio(state, seconds, MemcpySeconds(size.width, size.height));
    state.SetLabel(KernelLevelName(routines.level));
}

void KernelArguments(benchmark::internal::Benchmark* b) {
    struct Row {
        JobKind kind;
        int mode;
        int opacity;
    };
    const Row rows[] = {
        {JobKind::Opaque, 0, 256},  {JobKind::Opaque, 0, 100},  {JobKind::Alpha, 0, 256},
        {JobKind::Alpha, 0, 200},   {JobKind::Masked, 0, 256},  {JobKind::MaskedAlpha, 0, 256},
        {JobKind::Opaque, 1, 256},  {JobKind::Opaque, 1, 128},  {JobKind::Opaque, 2, 256},
        {JobKind::Opaque, 3, 256},  {JobKind::Opaque, 5, 256},  {JobKind::Opaque, 6, 256},
        {JobKind::Opaque, 13, 256}, {JobKind::Opaque, 17, 256}, {JobKind::Opaque, 10, 256},
        {JobKind::Alpha, 3, 256},   {JobKind::Opaque, 15, 200},
    };
    b->ArgNames({"size", "kind", "mode", "opacity", "level", "workers"});
    for (int size = 0; size < 2; ++size) {
        for (const Row& r : rows) {
            for (int level : {0, 2}) {
                for (int workers : {1, 2}) {
                    b->Args({size, static_cast<int>(r.kind), r.mode, r.opacity, level, workers});
                }
            }
        }
    }
}
BENCHMARK(BM_Kernel)->Apply(KernelArguments)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto bytes = static_cast<std::size_t>(size.width) * size.height * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

#if ENGINE_HAVE_PIXMAN
// pixman's nearest operations, single-threaded: SRC (copy), OVER (alpha), OVER with a
// constant mask (alpha at partial opacity), ADD, MULTIPLY, SCREEN, LIGHTEN, DIFFERENCE.
void BM_Pixman(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto op = static_cast<pixman_op_t>(state.range(1));
    const bool partial = state.range(2) != 0;
    PixelBuffer source = RandomPicture(size.width, size.height, 1);
    PixelBuffer destination = RandomPicture(size.width, size.height, 3);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, size.width, size.height,
                                 reinterpret_cast<uint32_t*>(source.bytes.data()), size.width * 4);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, size.width, size.height,
        reinterpret_cast<uint32_t*>(destination.bytes.data()), size.width * 4);
    pixman_color_t grey{0x8000, 0x8000, 0x8000, 0x8000};
    pixman_image_t* mask = partial ? pixman_image_create_solid_fill(&grey) : nullptr;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, size.width, size.height);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    if (mask != nullptr) {
        pixman_image_unref(mask);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetBytesProcessed(state.iterations() * int64_t{size.width} * size.height * 4);
    ReportRatio(state, seconds, MemcpySeconds(size.width, size.height));
}
void PixmanArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "op", "partial"});
    const int ops[] = {PIXMAN_OP_SRC,    PIXMAN_OP_OVER,    PIXMAN_OP_ADD,       PIXMAN_OP_MULTIPLY,
                       PIXMAN_OP_SCREEN, PIXMAN_OP_LIGHTEN, PIXMAN_OP_DIFFERENCE};
    for (int size = 0; size < 2; ++size) {
        for (int op : ops) {
            b->Args({size, op, 0});
        }
        b->Args({size, PIXMAN_OP_OVER, 1});
    }
}
BENCHMARK(BM_Pixman)->Apply(PixmanArguments)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

// Eight full-size layers on a 1280 x 720 screen: an opaque background, alpha pictures,
// partial opacity and a few modes, recomposited as a whole every iteration. The floor is
// eight memcpys of one picture.
void BM_EightLayerScene(benchmark::State& state) {
    const auto level = static_cast<KernelLevel>(state.range(0));
    const auto workers = static_cast<int32_t>(state.range(1));
    if (!KernelLevelSupported(level)) {
        state.SkipWithError("kernel level not supported");
        return;
    }
    platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    Engine engine(host.platform);
    BuildLayerTables(engine.layers);
    engine.layers.routines = MakePixelRoutines(level);
    engine.windows[0].design_width = 1280;
    engine.windows[0].design_height = 720;
    if (!BuildLayerTree(engine)) {
        state.SkipWithError("no screen layer");
        return;
    }
    engine.layers.workers.Start(workers);
    struct LayerSpec {
        bool alpha;
        int8_t mode;
        int16_t opacity;
    };
    const LayerSpec specs[8] = {{false, 0, 256}, {true, 0, 256},  {true, 0, 256},  {false, 0, 180},
                                {true, 0, 200},  {false, 5, 256}, {false, 3, 256}, {true, 0, 256}};
    for (int i = 0; i < 8; ++i) {
        NamedNode* node =
            CreateLayerNode(engine, engine.layers.tree.root, "W0/l" + std::to_string(i), false, i);
        LayerRecord* r = AttachNewRecord(*node);
        r->picture = RandomPicture(1280, 720, static_cast<uint32_t>(10 + i));
        r->picture.alpha_mark = specs[i].alpha;
        r->blend_mode = specs[i].mode;
        r->opacity = specs[i].opacity;
    }
    NamedNode& screen = *engine.windows[0].root_layer;
    LayerRecord& record = *RecordOf(screen);
    double seconds = 0;
    for (auto _ : state) {
        record.dirty_rect = {0, 0, 1279, 719};
        record.dirty_flag = 1;
        const auto start = Clock::now();
        benchmark::DoNotOptimize(CompositeGroup(engine, screen, 0));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetLabel(KernelLevelName(engine.layers.routines.level));
    ReportRatio(state, seconds, 8 * MemcpySeconds(1280, 720));
}
BENCHMARK(BM_EightLayerScene)
    ->ArgNames({"level", "workers"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({2, 1})
    ->Args({2, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Bilinear 1280 x 720 -> 1920 x 1080: on the calling thread, on 1 and on 2 workers. The
// floor is one memcpy of the destination.
void BM_Bilinear(benchmark::State& state) {
    const auto workers = static_cast<int32_t>(state.range(0));
    PixelBuffer source = RandomPicture(1280, 720, 5);
    PixelBuffer destination = RandomPicture(1920, 1080, 6);
    PixelWorkers pool;
    if (workers > 0) {
        pool.Start(workers);
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ScaleBilinear(workers > 0 ? &pool : nullptr, destination, source, 0, 0, 1279 * 100,
                      719 * 100);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    ReportRatio(state, seconds, MemcpySeconds(1920, 1080));
}
BENCHMARK(BM_Bilinear)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx

BENCHMARK_MAIN();
