// Compositing throughput, all measured in one run on the same data:
//   (a) our kernels by job kind, mode, opacity, kernel level and worker count at 1280 x 720
//       and 1920 x 1080;
//   (b) pixman's nearest equivalents on the same pictures (single-threaded);
//   (c) memcpy of the same bytes, the physical limit;
//   (d) an eight-layer 1280 x 720 scene composed from scratch, with our sets and with pixman;
//   (e) bilinear scaling 1280 x 720 -> 1920 x 1080, ours by level and workers, and pixman's;
//   (f) the floor: the scene's exact memory traffic (same rows, same workers, same hand-offs)
//       through kernels that only load and store;
//   (g) the single-precision divisions of the dividing modes alone, three and four per pixel,
//       with the SSE2 and AVX2 vector widths: what the divider needs before any other work;
// plus the cost of one hand-off to the workers. Each benchmark reports `x_memcpy` (its time
// per iteration over one memcpy of a picture of the same size). After the run a summary
// prints the ratios the targets are stated in, computed from the best iteration of each
// benchmark (the least disturbed by other processes on the machine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "layers/compositor.h"
#include "layers/layer_tree.h"
#include "layers/picture_scaling.h"
#include "platform/headless/headless_platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Best seconds per iteration of every benchmark that ran, by a key of our own.
std::map<std::string, double>& Best() {
    static std::map<std::string, double> best;
    return best;
}

// Per-iteration timing: the total for the mean and the best iteration for the summary.
struct Timing {
    double total = 0;
    double best = 1e30;
    void Add(Clock::time_point start) {
        AddSeconds(std::chrono::duration<double>(Clock::now() - start).count());
    }
    void AddSeconds(double s) {
        total += s;
        best = std::min(best, s);
    }
    void Record(const std::string& key) const {
        if (best < 1e30) {
            double& slot = Best()[key];
            slot = slot > 0 ? std::min(slot, best) : best;
        }
    }
};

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

void ReportRatio(benchmark::State& state, const Timing& timing, double floor_seconds) {
    state.counters["x_memcpy"] =
        state.iterations() > 0
            ? timing.total / static_cast<double>(state.iterations()) / floor_seconds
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

const char* const kKindNames[] = {"opaque", "alpha", "masked", "masked-alpha"};

std::string KernelKey(int size, int kind, int mode, int opacity, int level, int workers) {
    return "kernel/" + std::to_string(size) + "/" + kKindNames[kind] + "/" + std::to_string(mode) +
           "/" + std::to_string(opacity) + "/" + KernelLevelName(static_cast<KernelLevel>(level)) +
           "/" + std::to_string(workers);
}

// Runs the job over the rows once per iteration; the time of each.
Timing TimeJob(benchmark::State& state, PixelWorkers& pool, PixelJob& job, int32_t rows,
               PixelBuffer& destination) {
    Timing timing;
    for (auto _ : state) {
        const auto start = Clock::now();
        pool.Run(job, 0, rows);
        timing.Add(start);
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    return timing;
}

// args: size index, job kind, mode, opacity, kernel level, workers
void BM_Kernel(benchmark::State& state) {
    const auto size_index = static_cast<int>(state.range(0));
    const Size size = kSizes[size_index];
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
    MaskWeights weights;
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
    c.weights = &weights;
    c.table = k.layers.tables->modes[static_cast<std::size_t>(mode)].data();
    c.pixels = size.width;
    c.opacity = opacity;
    const Timing timing = TimeJob(state, pool, job, size.height, destination);
    state.SetBytesProcessed(state.iterations() * int64_t{size.width} * size.height * 4);
    ReportRatio(state, timing, MemcpySeconds(size.width, size.height));
    timing.Record(KernelKey(size_index, static_cast<int>(kind), mode, opacity,
                            static_cast<int>(level), workers));
    state.SetLabel(KernelLevelName(routines.level));
}

struct KernelCase {
    JobKind kind;
    int mode;
    int opacity;
    int pixman_op; // the pixman operation it is compared with, -1 for none
    bool pixman_partial;
    bool slow_kind = false; // table-driven or masked: compared with the normal alpha kind
};

// The fast paths first (each with its pixman equivalent), then table-driven modes and the
// masked kinds, which are compared with the normal-mode alpha kind.
#if ENGINE_HAVE_PIXMAN
constexpr int kOpSrc = PIXMAN_OP_SRC;
constexpr int kOpOver = PIXMAN_OP_OVER;
constexpr int kOpAdd = PIXMAN_OP_ADD;
constexpr int kOpMultiply = PIXMAN_OP_MULTIPLY;
constexpr int kOpScreen = PIXMAN_OP_SCREEN;
constexpr int kOpLighten = PIXMAN_OP_LIGHTEN;
constexpr int kOpDarken = PIXMAN_OP_DARKEN;
constexpr int kOpDifference = PIXMAN_OP_DIFFERENCE;
#else
constexpr int kOpSrc = -1, kOpOver = -1, kOpAdd = -1, kOpMultiply = -1, kOpScreen = -1,
              kOpLighten = -1, kOpDarken = -1, kOpDifference = -1;
#endif
const KernelCase kKernelCases[] = {
    {JobKind::Opaque, 0, 256, kOpSrc, false},
    {JobKind::Opaque, 0, 100, kOpOver, true},
    {JobKind::Alpha, 0, 256, kOpOver, false},
    {JobKind::Alpha, 0, 200, kOpOver, true},
    {JobKind::Opaque, 1, 256, kOpAdd, false},
    {JobKind::Opaque, 1, 128, -1, false},
    {JobKind::Opaque, 2, 256, -1, false},
    {JobKind::Opaque, 3, 256, kOpMultiply, false},
    {JobKind::Opaque, 5, 256, kOpScreen, false},
    {JobKind::Opaque, 6, 256, kOpLighten, false},
    {JobKind::Opaque, 7, 256, kOpDarken, false},
    {JobKind::Opaque, 8, 200, kOpDifference, false},
    {JobKind::Opaque, 13, 256, -1, false},
    {JobKind::Opaque, 17, 256, -1, false},
    // table-driven modes and masked kinds
    {JobKind::Masked, 0, 256, -1, false, true},
    {JobKind::MaskedAlpha, 0, 256, -1, false, true},
    {JobKind::Masked, 5, 256, -1, false, true},
    {JobKind::Alpha, 3, 256, -1, false, true},
    {JobKind::Alpha, 5, 200, -1, false, true},
    {JobKind::Opaque, 10, 256, -1, false, true},
    {JobKind::Opaque, 15, 200, -1, false, true},
    {JobKind::Opaque, 4, 256, -1, false, true},
    {JobKind::Masked, 0, 200, -1, false, true},
    {JobKind::MaskedAlpha, 5, 256, -1, false, true},
    {JobKind::Alpha, 10, 256, -1, false, true},
    {JobKind::Alpha, 14, 200, -1, false, true},
    {JobKind::Opaque, 9, 256, -1, false, true},
    {JobKind::Opaque, 18, 128, -1, false, true},
    {JobKind::Alpha, 4, 256, -1, false, true},
    {JobKind::Masked, 11, 256, -1, false, true},
    {JobKind::Alpha, 12, 256, -1, false, true},
    {JobKind::Alpha, 15, 256, -1, false, true},
    {JobKind::MaskedAlpha, 16, 256, -1, false, true},
};

void KernelArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "kind", "mode", "opacity", "level", "workers"});
    for (int size = 0; size < 2; ++size) {
        for (const KernelCase& r : kKernelCases) {
            for (int level : {0, 1, 2}) {
                for (int workers : {1, 2}) {
                    b->Args({size, static_cast<int>(r.kind), r.mode, r.opacity, level, workers});
                }
            }
        }
    }
}
BENCHMARK(BM_Kernel)->Apply(KernelArguments)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The divider's share of the dividing modes: rows through kernels that do nothing but the
// single-precision divisions such a mode needs, three per pixel (the colour bytes, as the
// alpha and masked kinds) or four (every byte, as the opaque kinds), with the vector width
// of the set, four independent divisions per vector so that the divider's throughput and
// not its latency bounds them. Each quotient is stored, so none can be left out. No mode's
// kernel of that set can be faster than this.
#if defined(__x86_64__) || defined(__i386__)
using Int4 = int32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));
using Int8 = int32_t __attribute__((vector_size(32)));
using Float8 = float __attribute__((vector_size(32)));
// Inlined into a function built for the set, so its vectors are that set's registers.
template <class IntVec, class FloatVec, int kDivisions>
__attribute__((always_inline)) inline void DivideOnly(const KernelRow& row) {
    constexpr int32_t kPixels = sizeof(IntVec) / 4;
    const int32_t end = row.pixels - row.pixels % kPixels;
    uint8_t* const destination = row.destination;
    const uint8_t* const source = row.source;
    for (int32_t i = 0; i < end; i += kPixels) {
        uint8_t* d = destination + i * 4;
        IntVec sv, dv;
        std::memcpy(&sv, source + i * 4, sizeof sv);
        std::memcpy(&dv, d, sizeof dv);
        const FloatVec n = __builtin_convertvector(sv >> 8, FloatVec);
        const FloatVec m = __builtin_convertvector(dv >> 8, FloatVec);
        IntVec sum = {};
        for (int k = 0; k < kDivisions; ++k) {
            sum ^= reinterpret_cast<IntVec>(n / (m + (1.0f + static_cast<float>(k))));
        }
        std::memcpy(d, &sum, sizeof sum);
    }
}
template <int kDivisions>
__attribute__((target("avx2"))) void DivideOnlyAvx2(const KernelRow& row) {
    DivideOnly<Int8, Float8, kDivisions>(row);
}
template <int kDivisions>
__attribute__((target("sse2"))) void DivideOnlySse2(const KernelRow& row) {
    DivideOnly<Int4, Float4, kDivisions>(row);
}

// args: kernel level (1 SSE2, 2 AVX2), divisions per pixel (3 or 4); 1280 x 720, one share.
void BM_DivisionsOnly(benchmark::State& state) {
    const auto level = static_cast<KernelLevel>(state.range(0));
    const auto divisions = static_cast<int32_t>(state.range(1));
    if (!KernelLevelSupported(level)) {
        state.SkipWithError("kernel level not supported");
        return;
    }
    const bool avx2 = level == KernelLevel::Avx2;
    const Size size = kSizes[0];
    PixelWorkers pool;
    pool.Start(1);
    PixelBuffer source = RandomPicture(size.width, size.height, 1);
    PixelBuffer destination = RandomPicture(size.width, size.height, 3);
    PixelJob job;
    ComposeJob& c = job.compose;
    c.kernel = divisions == 3 ? (avx2 ? DivideOnlyAvx2<3> : DivideOnlySse2<3>)
                              : (avx2 ? DivideOnlyAvx2<4> : DivideOnlySse2<4>);
    c.destination = destination.bytes.data();
    c.destination_pitch = static_cast<std::size_t>(size.width) * 4;
    c.source = source.bytes.data();
    c.source_pitch = c.destination_pitch;
    c.pixels = size.width;
    const Timing timing = TimeJob(state, pool, job, size.height, destination);
    ReportRatio(state, timing, MemcpySeconds(size.width, size.height));
    timing.Record("divisions/" + std::string(KernelLevelName(level)) + "/" +
                  std::to_string(divisions));
}
BENCHMARK(BM_DivisionsOnly)
    ->ArgNames({"level", "divisions"})
    ->Args({1, 3})
    ->Args({1, 4})
    ->Args({2, 3})
    ->Args({2, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
#endif

void BM_Memcpy(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const auto bytes = static_cast<std::size_t>(size.width) * size.height * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    Timing timing;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        timing.Add(start);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    timing.Record("memcpy/" + std::to_string(state.range(0)));
}
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

#if ENGINE_HAVE_PIXMAN
pixman_image_t* PixmanImage(PixelBuffer& picture, bool alpha) {
    return pixman_image_create_bits(
        alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, picture.width, picture.height,
        reinterpret_cast<uint32_t*>(picture.bytes.data()), picture.width * 4);
}

// A constant mask of opacity o / 256.
pixman_image_t* PixmanOpacity(int32_t opacity) {
    const auto v = static_cast<uint16_t>(std::min(65535, opacity * 256));
    pixman_color_t grey{v, v, v, v};
    return pixman_image_create_solid_fill(&grey);
}

// pixman's nearest operations, single-threaded: SRC (copy), OVER (alpha), OVER with a
// constant mask (partial opacity), ADD, MULTIPLY, SCREEN, LIGHTEN, DARKEN, DIFFERENCE.
void BM_Pixman(benchmark::State& state) {
    const auto size_index = static_cast<int>(state.range(0));
    const Size size = kSizes[size_index];
    const auto op = static_cast<pixman_op_t>(state.range(1));
    const bool partial = state.range(2) != 0;
    PixelBuffer source = RandomPicture(size.width, size.height, 1);
    PixelBuffer destination = RandomPicture(size.width, size.height, 3);
    pixman_image_t* src = PixmanImage(source, true);
    pixman_image_t* dst = PixmanImage(destination, true);
    pixman_image_t* mask = partial ? PixmanOpacity(128) : nullptr;
    Timing timing;
    for (auto _ : state) {
        const auto start = Clock::now();
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, size.width, size.height);
        timing.Add(start);
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    if (mask != nullptr) {
        pixman_image_unref(mask);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetBytesProcessed(state.iterations() * int64_t{size.width} * size.height * 4);
    ReportRatio(state, timing, MemcpySeconds(size.width, size.height));
    timing.Record("pixman/" + std::to_string(size_index) + "/" + std::to_string(op) + "/" +
                  (partial ? "1" : "0"));
}
void PixmanArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "op", "partial"});
    for (int size = 0; size < 2; ++size) {
        for (int op : {kOpSrc, kOpOver, kOpAdd, kOpMultiply, kOpScreen, kOpLighten, kOpDarken,
                       kOpDifference}) {
            b->Args({size, op, 0});
        }
        b->Args({size, kOpOver, 1});
    }
}
BENCHMARK(BM_Pixman)->Apply(PixmanArguments)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

// The eight layers of the scene: an opaque background, alpha pictures, an added layer,
// partial opacity, screen and multiply, all 1280 x 720.
struct SceneLayer {
    bool alpha;
    int8_t mode;
    int16_t opacity;
};
constexpr SceneLayer kScene[8] = {{false, 0, 256}, {true, 0, 256}, {false, 1, 256},
                                  {false, 0, 180}, {true, 0, 200}, {false, 5, 256},
                                  {false, 3, 256}, {true, 0, 256}};

// The floor's kernel: reads the source and the destination and writes the destination, with
// one bitwise operation so that nothing can be left out; no blend arithmetic.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void TouchAvx2(const KernelRow& row) {
    uint8_t* d = row.destination;
    const uint8_t* s = row.source;
    const int32_t end = row.pixels - row.pixels % 8;
    int32_t i = 0;
    for (; i < end; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), _mm256_or_si256(sv, dv));
    }
    for (int32_t b = i * 4; b < row.pixels * 4; ++b) {
        d[b] |= s[b];
    }
}
#endif
void TouchPortable(const KernelRow& row) {
    for (int32_t i = 0; i < row.pixels * 4; ++i) {
        row.destination[i] |= row.source[i];
    }
}

// The floor set: every blend slot only touches the bytes; the opaque normal copy stays the
// copy, which is already pure memory traffic.
PixelRoutines FloorRoutines() {
    PixelRoutines routines = MakePixelRoutines(BestKernelLevel());
    BlendKernel touch = TouchPortable;
#if defined(__x86_64__) || defined(__i386__)
    if (KernelLevelSupported(KernelLevel::Avx2)) {
        touch = TouchAvx2;
    }
#endif
    const BlendKernel copy = routines.Kernel(0, JobKind::Opaque, 256);
    for (auto& mode : routines.blend) {
        for (auto& kind : mode) {
            kind.fill(touch);
        }
    }
    routines.blend[0][0][1] = copy;
    return routines;
}

// Eight full-size layers on a 1280 x 720 screen recomposited as a whole every iteration.
// Each iteration composes the scene twice, once with the floor's kernels and once with the
// level's, so that both see the machine in the same state: on a shared machine the memory
// bandwidth the floor measures drifts by a third within a minute, and a ratio of two
// benchmarks run a minute apart drifts with it. The reported time is the level's frame; the
// floor's best frame is kept for the summary under the level's key.
// args: kernel level, workers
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
    const PixelRoutines kernels = MakePixelRoutines(level);
    const PixelRoutines floor = FloorRoutines();
    // The reference set is far from the floor; it is timed against pixman only.
    const bool with_floor = level != KernelLevel::Reference;
    engine.layers.routines = kernels;
    engine.windows[0].design_width = 1280;
    engine.windows[0].design_height = 720;
    if (!BuildLayerTree(engine)) {
        state.SkipWithError("no screen layer");
        return;
    }
    engine.layers.workers.Start(workers);
    for (int i = 0; i < 8; ++i) {
        NamedNode* node =
            CreateLayerNode(engine, engine.layers.tree.root, "W0/l" + std::to_string(i), false, i);
        LayerRecord* r = AttachNewRecord(*node);
        r->picture = RandomPicture(1280, 720, static_cast<uint32_t>(10 + i));
        r->picture.alpha_mark = kScene[i].alpha;
        r->blend_mode = kScene[i].mode;
        r->opacity = kScene[i].opacity;
    }
    NamedNode& screen = *engine.windows[0].root_layer;
    LayerRecord& record = *RecordOf(screen);
    auto compose = [&](const PixelRoutines& routines) {
        engine.layers.routines = routines;
        record.dirty_rect = {0, 0, 1279, 719};
        record.dirty_flag = 1;
        const auto start = Clock::now();
        benchmark::DoNotOptimize(CompositeGroup(engine, screen, 0));
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    Timing timing;
    Timing floor_timing;
    for (auto _ : state) {
        if (with_floor) {
            floor_timing.AddSeconds(compose(floor));
        }
        const double seconds = compose(kernels);
        state.SetIterationTime(seconds);
        timing.AddSeconds(seconds);
    }
    state.SetLabel(KernelLevelName(level));
    ReportRatio(state, timing, 8 * MemcpySeconds(1280, 720));
    const std::string key = std::string(KernelLevelName(level)) + "/" + std::to_string(workers);
    timing.Record("scene/" + key);
    if (with_floor) {
        state.counters["floor_us"] = floor_timing.best * 1e6;
        floor_timing.Record("scene/floor/" + key);
    }
}
BENCHMARK(BM_EightLayerScene)
    ->ArgNames({"level", "workers"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({2, 1})
    ->Args({2, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

#if ENGINE_HAVE_PIXMAN
// The same scene with pixman, single-threaded: SRC, OVER, ADD, OVER with a constant mask
// (opaque and alpha layers), SCREEN, MULTIPLY, OVER.
void BM_PixmanScene(benchmark::State& state) {
    std::vector<PixelBuffer> pictures;
    std::vector<pixman_image_t*> images;
    for (int i = 0; i < 8; ++i) {
        pictures.push_back(RandomPicture(1280, 720, static_cast<uint32_t>(10 + i)));
    }
    for (int i = 0; i < 8; ++i) {
        images.push_back(PixmanImage(pictures[static_cast<std::size_t>(i)], kScene[i].alpha));
    }
    PixelBuffer screen = RandomPicture(1280, 720, 9);
    pixman_image_t* dst = PixmanImage(screen, true);
    std::vector<pixman_image_t*> masks;
    for (const SceneLayer& layer : kScene) {
        masks.push_back(layer.opacity < 256 ? PixmanOpacity(layer.opacity) : nullptr);
    }
    auto op_of = [](const SceneLayer& layer) {
        switch (layer.mode) {
        case 1:
            return PIXMAN_OP_ADD;
        case 3:
            return PIXMAN_OP_MULTIPLY;
        case 5:
            return PIXMAN_OP_SCREEN;
        default:
            return layer.alpha || layer.opacity < 256 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
        }
    };
    Timing timing;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < 8; ++i) {
            pixman_image_composite32(op_of(kScene[i]), images[i], masks[i], dst, 0, 0, 0, 0, 0, 0,
                                     1280, 720);
        }
        timing.Add(start);
        benchmark::DoNotOptimize(screen.bytes.data());
    }
    for (std::size_t i = 0; i < 8; ++i) {
        pixman_image_unref(images[i]);
        if (masks[i] != nullptr) {
            pixman_image_unref(masks[i]);
        }
    }
    pixman_image_unref(dst);
    ReportRatio(state, timing, 8 * MemcpySeconds(1280, 720));
    timing.Record("scene/pixman/1");
}
BENCHMARK(BM_PixmanScene)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

// Bilinear 1280 x 720 -> 1920 x 1080 on the calling thread (workers 0) and on 1 and 2
// workers, by kernel level. The floor is one memcpy of the destination.
void BM_Bilinear(benchmark::State& state) {
    const auto level = static_cast<KernelLevel>(state.range(0));
    const auto workers = static_cast<int32_t>(state.range(1));
    if (!KernelLevelSupported(level)) {
        state.SkipWithError("kernel level not supported");
        return;
    }
    const PixelRoutines routines = MakePixelRoutines(level);
    PixelBuffer source = RandomPicture(1280, 720, 5);
    PixelBuffer destination = RandomPicture(1920, 1080, 6);
    PixelWorkers pool;
    if (workers > 0) {
        pool.Start(workers);
    }
    Timing timing;
    for (auto _ : state) {
        const auto start = Clock::now();
        ScaleBilinear(workers > 0 ? &pool : nullptr, destination, source, 0, 0, 1279 * 100,
                      719 * 100, routines.bilinear_rows);
        timing.Add(start);
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    state.SetLabel(KernelLevelName(routines.level));
    ReportRatio(state, timing, MemcpySeconds(1920, 1080));
    timing.Record(std::string("bilinear/") + KernelLevelName(level) + "/" +
                  std::to_string(workers));
}
BENCHMARK(BM_Bilinear)
    ->ArgNames({"level", "workers"})
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

#if ENGINE_HAVE_PIXMAN
// pixman's bilinear filter, SRC, the same scale, single-threaded.
void BM_PixmanBilinear(benchmark::State& state) {
    PixelBuffer source = RandomPicture(1280, 720, 5);
    PixelBuffer destination = RandomPicture(1920, 1080, 6);
    pixman_image_t* src = PixmanImage(source, true);
    pixman_image_t* dst = PixmanImage(destination, true);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(1280.0 / 1920.0),
                                pixman_double_to_fixed(720.0 / 1080.0));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    Timing timing;
    for (auto _ : state) {
        const auto start = Clock::now();
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 1920, 1080);
        timing.Add(start);
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    ReportRatio(state, timing, MemcpySeconds(1920, 1080));
    timing.Record("bilinear/pixman/0");
}
BENCHMARK(BM_PixmanBilinear)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

// One hand-off: a job of two one-pixel rows run on the workers, so the time is the hand-off.
void BM_HandOff(benchmark::State& state) {
    const auto workers = static_cast<int32_t>(state.range(0));
    Kernels& k = SharedKernels();
    const PixelRoutines routines = MakePixelRoutines(BestKernelLevel());
    PixelWorkers pool;
    pool.Start(workers);
    PixelBuffer source = RandomPicture(4, 4, 1);
    PixelBuffer destination = RandomPicture(4, 4, 2);
    PixelJob job;
    ComposeJob& c = job.compose;
    c.kernel = routines.Kernel(0, JobKind::Alpha, 256);
    c.destination = destination.bytes.data();
    c.destination_pitch = 16;
    c.source = source.bytes.data();
    c.source_pitch = 16;
    c.table = k.layers.tables->modes[0].data();
    c.pixels = 1;
    Timing timing;
    for (auto _ : state) {
        const auto start = Clock::now();
        pool.Run(job, 0, 2);
        timing.Add(start);
        benchmark::DoNotOptimize(destination.bytes.data());
    }
    timing.Record("handoff/" + std::to_string(workers));
}
BENCHMARK(BM_HandOff)->ArgName("workers")->Arg(1)->Arg(2)->UseRealTime();

// The summary: every target as a ratio of two benchmarks of this run.
double Found(const std::string& key) {
    const auto found = Best().find(key);
    return found != Best().end() ? found->second : 0;
}

void Line(const char* what, double ratio, double target, bool at_most = true) {
    if (ratio <= 0) {
        return;
    }
    const bool met = at_most ? ratio <= target : ratio >= target;
    std::printf("  %-64s %7.2f  (target %s %.2f)  %s\n", what, ratio, at_most ? "<=" : ">=", target,
                met ? "met" : "NOT MET");
}

void PrintSummary() {
    std::printf("\nSummary (best iteration of each benchmark; ratios of times, lower is "
                "faster)\n");
    for (int w : {1, 2}) {
        const double pixman = Found("scene/pixman/1");
        for (const char* level : {"avx2", "sse2", "reference"}) {
            const std::string key = std::string(level) + "/" + std::to_string(w);
            const double scene = Found("scene/" + key);
            const double floor = Found("scene/floor/" + key);
            if (scene <= 0) {
                continue;
            }
            std::printf("  scene %-9s %d worker(s): %7.2f ms, floor %.2f ms, pixman %.2f ms\n",
                        level, w, scene * 1e3, floor * 1e3, pixman * 1e3);
            const double target = std::string(level) == "avx2" ? 1.3 : 2.1;
            if (std::string(level) != "reference" && floor > 0) {
                Line((std::string("  scene / floor, ") + level).c_str(), scene / floor, target);
            }
            if (pixman > 0) {
                Line((std::string("  scene / pixman scene, ") + level).c_str(), scene / pixman,
                     1.0);
            }
        }
    }
    for (int size = 0; size < 2; ++size) {
        std::printf("  kernels at %dx%d (our kernel on 1 worker / pixman, single-threaded):\n",
                    kSizes[size].width, kSizes[size].height);
        for (const KernelCase& c : kKernelCases) {
            if (c.pixman_op < 0) {
                continue;
            }
            const double pixman =
                Found("pixman/" + std::to_string(size) + "/" + std::to_string(c.pixman_op) + "/" +
                      (c.pixman_partial ? "1" : "0"));
            for (int level : {2, 1}) {
                const double ours =
                    Found(KernelKey(size, static_cast<int>(c.kind), c.mode, c.opacity, level, 1));
                if (pixman <= 0 || ours <= 0) {
                    continue;
                }
                char what[96];
                std::snprintf(what, sizeof what, "    %s mode %d opacity %d, %s (%.0f / %.0f us)",
                              kKindNames[static_cast<int>(c.kind)], c.mode, c.opacity,
                              KernelLevelName(static_cast<KernelLevel>(level)), ours * 1e6,
                              pixman * 1e6);
                Line(what, ours / pixman, 1.0);
            }
        }
        std::printf("  table-driven modes and masked kinds / normal alpha kind (1 worker):\n");
        for (int level : {2, 1}) {
            const double alpha = Found(KernelKey(size, 1, 0, 256, level, 1));
            for (const KernelCase& c : kKernelCases) {
                if (!c.slow_kind) {
                    continue;
                }
                const double ours =
                    Found(KernelKey(size, static_cast<int>(c.kind), c.mode, c.opacity, level, 1));
                if (alpha <= 0 || ours <= 0) {
                    continue;
                }
                char what[96];
                std::snprintf(what, sizeof what, "    %s mode %d opacity %d, %s (%.0f / %.0f us)",
                              kKindNames[static_cast<int>(c.kind)], c.mode, c.opacity,
                              KernelLevelName(static_cast<KernelLevel>(level)), ours * 1e6,
                              alpha * 1e6);
                Line(what, ours / alpha, 2.0);
            }
            // What the divider alone takes: a dividing mode's kernel cannot be faster.
            const char* name = KernelLevelName(static_cast<KernelLevel>(level));
            for (int divisions : {3, 4}) {
                const double only =
                    Found("divisions/" + std::string(name) + "/" + std::to_string(divisions));
                if (size == 0 && alpha > 0 && only > 0) {
                    std::printf("    the divisions alone, %d per pixel, %s (%.0f us): %.2f x "
                                "the normal alpha kind\n",
                                divisions, name, only * 1e6, only / alpha);
                }
            }
        }
    }
    const double pixman_bilinear = Found("bilinear/pixman/0");
    std::printf("  bilinear 1280x720 -> 1920x1080: pixman %.2f ms\n", pixman_bilinear * 1e3);
    for (const char* level : {"avx2", "sse2", "reference"}) {
        for (int w : {0, 1, 2}) {
            const double ours = Found(std::string("bilinear/") + level + "/" + std::to_string(w));
            if (ours <= 0 || pixman_bilinear <= 0) {
                continue;
            }
            char what[96];
            std::snprintf(what, sizeof what, "  bilinear / pixman, %s, %d worker(s) (%.2f ms)",
                          level, w, ours * 1e3);
            Line(what, ours / pixman_bilinear, 1.5);
        }
    }
    for (int w : {1, 2}) {
        const double handoff = Found("handoff/" + std::to_string(w));
        if (handoff > 0) {
            std::printf("  hand-off of one job to %d worker(s): %.1f us (best)\n", w,
                        handoff * 1e6);
        }
    }
}

} // namespace
} // namespace vx

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vx::PrintSummary();
    return 0;
}
