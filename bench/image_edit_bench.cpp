// The image command's per-frame operations at 1280 x 720 against the memory floor, in the
// same run: the cross-fade and the mask transition at every kernel level next to a loop that
// only reads their inputs and writes their output; box blurs at radius 1, 8 and 64; bicubic
// and windowed-sinc scaling to 1920 x 1080 (next to libswscale's bicubic and lanczos on the
// same picture, when it is installed); a full-screen paste with alpha.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "layers/compositor.h"
#include "layers/image_blurs.h"
#include "layers/image_canvas.h"
#include "layers/image_scaling.h"
#include "layers/image_transitions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#if defined(ENGINE_HAVE_SWSCALE)
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
// One picture is 1280 * 720 * 4 = 3,686,400 bytes, a multiple of 16, so Floor's 16-byte steps
// cover every byte with no tail.
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 4;

// The seed is taken by value and advanced per pixel, so each caller's seed gives its own picture;
// with alpha, the fourth byte comes from bits 20 to 27 of the generator instead of 255.
vx::PixelBuffer Picture(uint32_t seed, bool alpha) {
    vx::PixelBuffer picture;
    if (!vx::AllocatePixelBuffer(picture, kWidth, kHeight)) {
        std::abort();
    }
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.Row(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525 + 1013904223;
            const int noise = static_cast<int>(seed >> 29);
            row[4 * x + 0] = static_cast<uint8_t>((x / 5 + noise) & 0xFF);
            row[4 * x + 1] = static_cast<uint8_t>((y / 3 + x / 9 + noise) & 0xFF);
            row[4 * x + 2] = static_cast<uint8_t>(((x + y) / 8 + noise) & 0xFF);
            row[4 * x + 3] = alpha ? static_cast<uint8_t>((seed >> 20) & 0xFF) : 255;
        }
    }
    picture.alpha_mark = alpha;
    return picture;
}

// Four opaque pictures from seeds 1 to 4; out is overwritten by each benchmark that uses them, and
// its starting content is never read.
struct Pictures {
    vx::PixelBuffer from = Picture(1, false);
    vx::PixelBuffer to = Picture(2, false);
    vx::PixelBuffer mask = Picture(3, false);
    vx::PixelBuffer out = Picture(4, false);
};

Pictures& Shared() {
    // Built on first use and then shared by Floor, CrossFade and MaskTransition, so picture
    // generation stays outside every timing.
    static Pictures pictures;
    return pictures;
}

// The floor: every byte the operation reads is loaded and every byte it writes is stored,
// with one OR in between, 16 bytes at a time.
void Floor(benchmark::State& state) {
    Pictures& p = Shared();
    // 2 for the cross-fade's inputs (from, to), 3 for the mask transition's inputs (from, to,
    // mask).
    const int inputs = static_cast<int>(state.range(0));
    for (auto _ : state) {
#if defined(__x86_64__) || defined(__i386__)
        const uint8_t* a = p.from.bytes.data();
        const uint8_t* b = p.to.bytes.data();
        const uint8_t* m = p.mask.bytes.data();
        uint8_t* o = p.out.bytes.data();
        // 230,400 steps per pass; the mask is loaded only when three inputs are asked for.
        for (std::size_t i = 0; i < kBytes; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
            if (inputs == 3) {
                v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
        }
#else
        // Without SSE2 intrinsics the floor is a single copy of from, whatever the input count.
        std::memcpy(p.out.bytes.data(), p.from.bytes.data(), kBytes);
#endif
        benchmark::ClobberMemory();
    }
    // Bytes processed counts one picture per pass, the output size, not the bytes read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(Floor)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void CrossFade(benchmark::State& state) {
    const auto level = static_cast<vx::KernelLevel>(state.range(0));
    // The range value 0 to 2 is cast straight to a kernel level; a level this processor lacks is
    // reported as an error rather than timed.
    if (!vx::KernelLevelSupported(level)) {
        state.SkipWithError("kernel level not supported");
        return;
    }
    state.SetLabel(vx::KernelLevelName(level));
    const vx::TransitionRows rows = vx::TransitionRowsFor(level);
    Pictures& p = Shared();
    int32_t weight = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            rows.cross_fade(p.out.Row(y), p.from.Row(y), p.to.Row(y), std::size_t{kWidth} * 4,
                            weight);
        }
        // 9 and 257 share no factor, so the weight visits all 257 values from 0 to 256 before
        // repeating (0, 9, ..., 252, then 261 % 257 = 4).
        weight = (weight + 9) % 257;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CrossFade)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void MaskTransition(benchmark::State& state) {
    const auto level = static_cast<vx::KernelLevel>(state.range(0));
    if (!vx::KernelLevelSupported(level)) {
        state.SkipWithError("kernel level not supported");
        return;
    }
    state.SetLabel(vx::KernelLevelName(level));
    const vx::TransitionRows rows = vx::TransitionRowsFor(level);
    Pictures& p = Shared();
    vx::MaskWeights weights;
    int32_t step = 1;
    for (auto _ : state) {
        // The weights are rebuilt inside the timing on every pass; step runs 1 to 254 and wraps
        // (254 % 254 + 1 = 1), so the first argument runs from 255 down to 2.
        vx::BuildMaskWeights(weights, static_cast<int16_t>(256 - step), 8, 256);
        for (int32_t y = 0; y < kHeight; ++y) {
            // This row call takes a pixel count, kWidth, while cross_fade takes a byte count,
            // kWidth * 4.
            rows.mask_transition(p.out.Row(y), p.from.Row(y), p.to.Row(y), p.mask.Row(y), kWidth,
                                 weights);
        }
        step = step % 254 + 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MaskTransition)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void Blur(benchmark::State& state) {
    const auto kind = static_cast<vx::BlurKind>(state.range(0));
    const auto radius = static_cast<int32_t>(state.range(1));
    state.SetLabel(kind == vx::BlurKind::Box ? "box" : "two-pass");
    const vx::PixelBuffer source = Picture(5, true);
    // ApplyBoxBlur changes work in place, so each pass restores it from source outside the timing
    // and blurs the same input, not the previous result.
    vx::PixelBuffer work = source;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.bytes.data(), source.bytes.data(), kBytes);
        state.ResumeTiming();
        vx::ApplyBoxBlur(work, kind, radius, true);
        benchmark::ClobberMemory();
    }
}
// Two kinds times three radii: six runs.
BENCHMARK(Blur)
    ->ArgsProduct({{static_cast<int64_t>(vx::BlurKind::Box),
                    static_cast<int64_t>(vx::BlurKind::TwoPass)},
                   {1, 8, 64}})
    ->Unit(benchmark::kMillisecond);

void Scale(benchmark::State& state) {
    const auto kind = static_cast<vx::FilterKind>(state.range(0));
    // Any kind other than Bicubic is labelled windowed sinc; DenseRange(0, 1) supplies the two
    // kinds.
    state.SetLabel(kind == vx::FilterKind::Bicubic ? "bicubic" : "windowed sinc");
    // Seed 6 with alpha, the same picture ScaleSwscale uses, so the two sets of figures cover the
    // same input.
    const vx::PixelBuffer source = Picture(6, true);
    vx::PixelBuffer target;
    if (!vx::AllocatePixelBuffer(target, 1920, 1080)) {
        std::abort();
    }
    for (auto _ : state) {
        vx::ScaleFiltered(source, vx::WholeRect(source), target, kind);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Scale)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_SWSCALE)
// The same picture and sizes through libswscale (blue, green, red, alpha bytes in and out).
void ScaleSwscale(benchmark::State& state) {
    // Range value 0 selects bicubic and anything else lanczos, with the same BGRA format in and
    // out so that the call only scales.
    const int flags = state.range(0) == 0 ? SWS_BICUBIC : SWS_LANCZOS;
    state.SetLabel(state.range(0) == 0 ? "libswscale bicubic" : "libswscale lanczos");
    const vx::PixelBuffer source = Picture(6, true);
    vx::PixelBuffer target;
    if (!vx::AllocatePixelBuffer(target, 1920, 1080)) {
        std::abort();
    }
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, 1920, 1080,
                                         AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("libswscale refused the sizes");
        return;
    }
    // A packed format uses only plane 0; strides are bytes per row, 5120 in and 7680 out.
    const uint8_t* const in[4] = {source.bytes.data(), nullptr, nullptr, nullptr};
    const int in_stride[4] = {kWidth * 4, 0, 0, 0};
    uint8_t* const out[4] = {target.bytes.data(), nullptr, nullptr, nullptr};
    const int out_stride[4] = {1920 * 4, 0, 0, 0};
    for (auto _ : state) {
        // One slice from row 0 covering all 720 rows, so each call scales the whole picture.
        sws_scale(context, in, in_stride, 0, kHeight, out, out_stride);
        benchmark::ClobberMemory();
    }
    // Freed after the loop; the early return above happens only when no context was made.
    sws_freeContext(context);
}
BENCHMARK(ScaleSwscale)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
#endif

// Arguments: the source opacity, and the kernel level of the full-opacity rows (0 portable,
// 2 AVX2). Each pass starts from the same background, copied outside the timing.
void Paste(benchmark::State& state) {
    const vx::PixelBuffer source = Picture(7, true);
    const vx::PixelBuffer background = Picture(8, true);
    vx::PixelBuffer target = background;
    const auto opacity = static_cast<int32_t>(state.range(0));
    const auto level = static_cast<vx::KernelLevel>(state.range(1));
    if (!vx::KernelLevelSupported(level)) {
        state.SkipWithError("kernel level not supported by this processor");
        return;
    }
    // The third registration times opacity 200 only at the portable level.
    for (auto _ : state) {
        state.PauseTiming();
        // Restored outside the timing because the paste writes into target, so every pass blends
        // onto the same background.
        target.bytes = background.bytes;
        state.ResumeTiming();
        // Pastes at the origin, covering the whole 1280 x 720 target.
        vx::PastePicture(source, opacity, target, 0, 0, false, 256, level);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Paste)
    ->Args({256, static_cast<int64_t>(vx::KernelLevel::Reference)})
    ->Args({256, static_cast<int64_t>(vx::KernelLevel::Avx2)})
    ->Args({200, static_cast<int64_t>(vx::KernelLevel::Reference)})
    ->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, which runs the benchmarks registered above in this file.
BENCHMARK_MAIN();
