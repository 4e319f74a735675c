// Polyphase windowed-sinc resampling.
#include "sound/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace vx {

namespace {

constexpr double kKaiserBeta = 9.0;        // about 90 dB in the stop band
constexpr int32_t kInterpolatedShift = 23; // 2^32 / 2^23 = 512 phases
constexpr int32_t kMaxExactPhases = 1024;  // larger denominators interpolate
constexpr int32_t kMaxExactCoefficients = 32768;
constexpr int32_t kMaxWidening = 8;         // downward ratios beyond 1/8 alias
constexpr std::size_t kCacheSoftLimit = 16; // unused tables beyond this are dropped

// Modified Bessel function of the first kind, order 0 (the Kaiser window's shape).
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double quarter = x * x / 4.0;
    for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
        term *= quarter / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The filter's value at `d` input frames from the centre; `half` frames each side.
double Kernel(double d, double cutoff, int32_t half) {
    const double x = d / half;
    if (x <= -1.0 || x >= 1.0) {
        return 0.0;
    }
    const double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - x * x)) / BesselI0(kKaiserBeta);
    const double cycles = cutoff * d;
    if (cycles != 0.0 && cycles == std::round(cycles)) {
        return 0.0; // a zero of the sinc: exactly, so that equal rates copy the input
    }
    const double arg = std::numbers::pi * cycles;
    const double sinc = cycles == 0.0 ? 1.0 : std::sin(arg) / arg;
    return cutoff * sinc * window;
}

std::shared_ptr<const SincTable> BuildTable(int32_t phases, int32_t taps, double cutoff,
                                            bool extra_row) {
    auto table = std::make_shared<SincTable>();
    table->phases = phases;
    table->taps = taps;
    const int32_t rows = phases + (extra_row ? 1 : 0);
    const int32_t half = taps / 2;
    table->coefficients.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(2 * taps));
    std::vector<double> row(static_cast<std::size_t>(taps));
    for (int32_t r = 0; r < rows; ++r) {
        const double t = static_cast<double>(r) / phases;
        double sum = 0.0;
        for (int32_t k = 0; k < taps; ++k) {
            row[static_cast<std::size_t>(k)] = Kernel(k - (half - 1) - t, cutoff, half);
            sum += row[static_cast<std::size_t>(k)];
        }
        // Every row passes a constant unchanged.
        float* out = table->coefficients.data() +
                     static_cast<std::size_t>(r) * static_cast<std::size_t>(2 * taps);
        for (int32_t k = 0; k < taps; ++k) {
            out[2 * k] = out[2 * k + 1] =
                static_cast<float>(row[static_cast<std::size_t>(k)] / sum);
        }
    }
    return table;
}

// Eight floats: four interleaved stereo frames. Written with the compiler's vector types, so
// the same loop becomes SSE2 in the plain build and AVX2 where the processor has it.
using Lanes = float __attribute__((vector_size(32)));

// The left (even) and right (odd) lanes' sums.
[[gnu::always_inline]] inline void SumPairs(const Lanes& a, float& left, float& right) {
    left = (a[0] + a[2]) + (a[4] + a[6]);
    right = (a[1] + a[3]) + (a[5] + a[7]);
}

// One stereo output frame: the row's coefficients times `2 * taps` interleaved samples.
[[gnu::always_inline]] inline void Dot(const float* x, const float* h, int32_t taps, float& left,
                                       float& right) {
    // Two sums so that the additions do not wait on each other.
    Lanes a = {};
    Lanes b = {};
    for (int32_t k = 0; k < 2 * taps; k += 16) {
        Lanes x0;
        Lanes x1;
        Lanes h0;
        Lanes h1;
        std::memcpy(&x0, x + k, sizeof(Lanes));
        std::memcpy(&x1, x + k + 8, sizeof(Lanes));
        std::memcpy(&h0, h + k, sizeof(Lanes));
        std::memcpy(&h1, h + k + 8, sizeof(Lanes));
        a += x0 * h0;
        b += x1 * h1;
    }
    a += b;
    SumPairs(a, left, right);
}

// Two neighbouring rows against the same samples (interpolated phases), blended by `t`:
// the samples are loaded once for both.
[[gnu::always_inline]] inline void BlendedDot(const float* x, const float* h, const float* g,
                                              int32_t taps, float t, float& left, float& right) {
    Lanes a = {};
    Lanes b = {};
    for (int32_t k = 0; k < 2 * taps; k += 8) {
        Lanes x0;
        Lanes h0;
        Lanes g0;
        std::memcpy(&x0, x + k, sizeof(Lanes));
        std::memcpy(&h0, h + k, sizeof(Lanes));
        std::memcpy(&g0, g + k, sizeof(Lanes));
        a += x0 * h0;
        b += x0 * g0;
    }
    float l0 = 0.0f;
    float r0 = 0.0f;
    float l1 = 0.0f;
    float r1 = 0.0f;
    SumPairs(a, l0, r0);
    SumPairs(b, l1, r1);
    left = l0 + t * (l1 - l0);
    right = r0 + t * (r1 - r0);
}

} // namespace

// The filter loop over the resampler's state; compiled twice below.
[[gnu::always_inline]] inline int32_t Resampler::FilterLoop(float* out, int32_t out_frames) {
    const SincTable& table = *m_table;
    const int32_t taps = table.taps;
    const uint64_t mask = (uint64_t{1} << m_row_shift) - 1;
    const float fraction_scale = 1.0f / static_cast<float>(uint64_t{1} << m_row_shift);
    int32_t made = 0;
    for (; made < out_frames && m_index + m_half < m_count; ++made) {
        const float* x = m_in.data() + 2 * (m_index - m_half + 1);
        float* frame = out + 2 * made;
        if (m_exact) {
            Dot(x, table.Row(static_cast<uint32_t>(m_phase)), taps, frame[0], frame[1]);
        } else {
            const auto row = static_cast<uint32_t>(m_phase >> m_row_shift);
            const float t = static_cast<float>(m_phase & mask) * fraction_scale;
            BlendedDot(x, table.Row(row), table.Row(row + 1), taps, t, frame[0], frame[1]);
        }
        Advance();
    }
    return made;
}

int32_t Resampler::FilterPlain(float* out, int32_t out_frames) {
    return FilterLoop(out, out_frames);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] int32_t Resampler::FilterAvx2(float* out, int32_t out_frames) {
    return FilterLoop(out, out_frames);
}
#endif

namespace {

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Taps come in whole groups of eight (the filter loop reads sixteen floats at a time).
int32_t RoundUpTo8(double value) {
    return (static_cast<int32_t>(std::ceil(value)) + 7) / 8 * 8;
}

} // namespace

std::shared_ptr<const SincTable> SincTableCache::Get(int32_t phases, int32_t taps, double cutoff,
                                                     bool extra_row) {
    const Key key{phases, taps, std::llround(cutoff * 1e6), extra_row};
    if (auto found = m_tables.find(key); found != m_tables.end()) {
        return found->second;
    }
    if (m_tables.size() >= kCacheSoftLimit) {
        std::erase_if(m_tables, [](const auto& entry) { return entry.second.use_count() == 1; });
    }
    auto table = BuildTable(phases, taps, cutoff, extra_row);
    m_tables.emplace(key, table);
    return table;
}

Resampler::Resampler(SincTableCache& cache, int32_t taps)
    : m_cache(cache), m_base_taps(std::max(8, taps / 8 * 8)),
      m_keep(m_base_taps * kMaxWidening / 2), m_avx2(HasAvx2()) {
    m_half = m_base_taps / 2;
    Reset();
}

void Resampler::SetRates(int32_t in_rate, int32_t out_rate) {
    if (in_rate > 0 && out_rate > 0) {
        m_in_rate = in_rate;
        m_out_rate = out_rate;
        ChooseTable();
    }
}

void Resampler::ChooseTable() {
    const int32_t in_rate = m_in_rate;
    const int32_t out_rate = m_out_rate;
    // Downward: the cutoff follows the output's band and the filter widens to match.
    double widening = 1.0;
    if (in_rate > out_rate) {
        widening = std::min<double>(std::ceil(16.0 * in_rate / out_rate) / 16.0, kMaxWidening);
    }
    const int32_t taps = RoundUpTo8(m_base_taps * widening);
    const double cutoff = 1.0 / widening;
    const int32_t divisor = std::gcd(in_rate, out_rate);
    const auto num = static_cast<uint64_t>(in_rate / divisor);
    const auto den = static_cast<uint64_t>(out_rate / divisor);
    const uint64_t old_denominator = m_denominator;
    // The position must stay where it is: an exact table serves only when the current
    // place between two frames is one of its phases (always after a reset).
    m_exact = den <= kMaxExactPhases &&
              den * static_cast<uint64_t>(taps) <= static_cast<uint64_t>(kMaxExactCoefficients) &&
              m_phase * den % old_denominator == 0;
    if (m_exact) {
        m_table = m_cache.Get(static_cast<int32_t>(den), taps, cutoff, false);
        m_denominator = den;
        m_step_frames = static_cast<uint32_t>(num / den);
        m_step_phase = num % den;
    } else {
        m_table = m_cache.Get(1 << (32 - kInterpolatedShift), taps, cutoff, true);
        m_denominator = uint64_t{1} << 32;
        const uint64_t step =
            (static_cast<uint64_t>(in_rate) << 32) / static_cast<uint64_t>(out_rate);
        m_step_frames = static_cast<uint32_t>(step >> 32);
        m_step_phase = step & 0xffffffffu;
        m_row_shift = kInterpolatedShift;
    }
    // The same place between two input frames in the new phase units (phase < 2^32).
    m_phase = m_phase * m_denominator / old_denominator;
    m_half = taps / 2;
}

void Resampler::Reset() {
    m_index = m_keep - 1;
    m_count = m_keep - 1;
    m_phase = 0;
    m_in.assign(static_cast<std::size_t>(2 * m_count), 0.0f);
    if (m_in_rate > 0) {
        ChooseTable(); // a whole frame: an exact table may serve again
    }
}

void Resampler::Prime(const float* frames, int32_t count) {
    count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(m_count));
    std::copy_n(frames, 2 * count, m_in.data() + 2 * (m_count - count));
}

int32_t Resampler::InputNeeded(int32_t out_frames) const {
    if (out_frames <= 0) {
        return 0;
    }
    const auto steps = static_cast<uint64_t>(out_frames - 1);
    const uint64_t phase = m_phase + steps * m_step_phase;
    const int64_t last =
        m_index + static_cast<int64_t>(steps * m_step_frames + phase / m_denominator);
    const int64_t needed = last + m_half + 1 - m_count;
    return static_cast<int32_t>(std::clamp<int64_t>(needed, 0, INT32_MAX));
}

float* Resampler::InputSpace(int32_t frames) {
    const auto size = static_cast<std::size_t>(2 * (m_count + std::max(frames, 0)));
    if (m_in.size() < size) {
        m_in.resize(size);
    }
    return m_in.data() + 2 * m_count;
}

void Resampler::CommitInput(int32_t frames) {
    m_count += std::max(frames, 0);
}

void Resampler::Advance() {
    m_index += m_step_frames;
    m_phase += m_step_phase;
    if (m_phase >= m_denominator) {
        m_phase -= m_denominator;
        ++m_index;
    }
}

void Resampler::DropConsumed() {
    const int64_t first = m_index - m_keep + 1;
    if (first <= 0) {
        return;
    }
    const int64_t keep = std::max<int64_t>(m_count - first, 0);
    std::memmove(m_in.data(), m_in.data() + 2 * std::min(first, m_count),
                 static_cast<std::size_t>(2 * keep) * sizeof(float));
    m_index -= first;
    m_count = keep;
}

int32_t Resampler::Process(float* out, int32_t out_frames) {
    if (m_table == nullptr) {
        return 0;
    }
#if defined(__x86_64__) || defined(__i386__)
    const int32_t made = m_avx2 ? FilterAvx2(out, out_frames) : FilterPlain(out, out_frames);
#else
    const int32_t made = FilterPlain(out, out_frames);
#endif
    DropConsumed();
    return made;
}

int32_t Resampler::Skip(int32_t out_frames) {
    const int32_t needed = InputNeeded(out_frames);
    std::fill_n(InputSpace(needed), 2 * needed, 0.0f);
    CommitInput(needed);
    for (int32_t i = 0; i < out_frames && m_index + m_half < m_count; ++i) {
        Advance();
    }
    DropConsumed();
    std::fill_n(m_in.data(), 2 * m_count, 0.0f);
    return needed;
}

} // namespace vx
