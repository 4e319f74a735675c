// The pixel worker threads and their hand-off.
#include "layers/pixel_workers.h"

#include <algorithm>
#include <chrono>

#include "layers/picture_scaling.h"

namespace vx {

void RunPixelJobRows(const PixelJob& job) {
    switch (job.code) {
    case PixelJobCode::Compose: {
        const ComposeJob& c = job.compose;
        KernelRow row;
        if (c.weights != nullptr) {
            SetRowWeights(row, *c.weights);
        }
        row.table = c.table;
        row.pixels = c.pixels;
        row.opacity = c.opacity;
        for (int32_t r = job.first_row; r < job.end_row; ++r) {
            const auto offset = static_cast<std::size_t>(r);
            row.destination = c.destination + offset * c.destination_pitch;
            row.source = c.source + offset * c.source_pitch;
            row.mask = c.mask != nullptr ? c.mask + offset * c.mask_pitch : nullptr;
            c.kernel(row);
        }
        return;
    }
    case PixelJobCode::ScaleNearest:
        ScaleNearestRows(*job.scale, job.first_row, job.end_row);
        return;
    case PixelJobCode::ScaleBilinear:
        job.scale->bilinear_rows(*job.scale, job.first_row, job.end_row, BilinearRounding::Worker);
        return;
    }
}

namespace {

// How long each side spins before it sleeps, measured in time rather than in pause
// instructions (a pause lasts anything from a few to over a hundred cycles depending on the
// processor). Waking a sleeping thread costs tens of microseconds, on a virtual machine with an
// idle processor often 80 us or more; if either side's spin were shorter than the other side's
// wake-up, back-to-back jobs would lock into a pattern where every hand-off pays two wake-ups.
// So a worker spins well past a wake-up after each job, which catches the next job of a frame
// and keeps a processor busy only a fraction of a millisecond between frames, and the caller,
// whose wait is bounded by the worker's share of the rows, spins up to a few milliseconds.
// Both sides yield the processor between rounds after the first couple of microseconds: when
// the scheduler has put the caller and a worker on the same processor (other programs keep
// the rest busy), a side that only spun would keep the other from running until preempted.
using SpinClock = std::chrono::steady_clock;
constexpr auto kWorkerSpin = std::chrono::microseconds(300);
constexpr auto kCallerSpin = std::chrono::milliseconds(4);
constexpr auto kPauseOnlySpin = std::chrono::microseconds(2);
constexpr int32_t kPausesPerClockRead = 32;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done(value) holds or the time is up; yields the processor between rounds once
// yield_after has passed. Returns the last value read.
template <typename Done>
uint32_t SpinUntil(const std::atomic<uint32_t>& value, Done done, SpinClock::duration limit,
                   SpinClock::duration yield_after) {
    uint32_t now = value.load(std::memory_order_acquire);
    if (done(now)) {
        return now;
    }
    const auto start = SpinClock::now();
    for (;;) {
        for (int32_t i = 0; i < kPausesPerClockRead; ++i) {
            CpuRelax();
            now = value.load(std::memory_order_acquire);
            if (done(now)) {
                return now;
            }
        }
        const auto spent = SpinClock::now() - start;
        if (spent >= limit) {
            return now;
        }
        if (spent >= yield_after) {
            std::this_thread::yield();
        }
    }
}

} // namespace

int32_t PixelWorkers::WorkerCount(int32_t processors, int32_t maximum) {
    return std::min(maximum, std::max(processors, 1));
}

void PixelWorkers::WorkerLoop(Worker& worker, uint32_t seen) {
    for (;;) {
        uint32_t generation = SpinUntil(
            m_generation, [seen](uint32_t g) { return g != seen; }, kWorkerSpin, kPauseOnlySpin);
        while (generation == seen) {
            m_generation.wait(seen, std::memory_order_acquire);
            generation = m_generation.load(std::memory_order_acquire);
        }
        seen = generation;
        if (m_stopping.load(std::memory_order_acquire)) {
            return;
        }
        RunPixelJobRows(worker.job);
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            m_pending.notify_one();
        }
    }
}

void PixelWorkers::Start(int32_t count) {
    Stop();
    m_stopping = false;
    for (int32_t i = 1; i < count; ++i) {
        m_workers.push_back(std::make_unique<Worker>());
    }
    // Each thread starts from the job counter as it is now, so a job posted before the
    // thread first looks is still seen as new.
    const uint32_t generation = m_generation.load(std::memory_order_acquire);
    for (auto& worker : m_workers) {
        worker->thread =
            std::thread([this, w = worker.get(), generation] { WorkerLoop(*w, generation); });
    }
}

void PixelWorkers::Stop() {
    if (m_workers.empty()) {
        return;
    }
    m_stopping.store(true, std::memory_order_release);
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_generation.notify_all();
    for (auto& worker : m_workers) {
        worker->thread.join();
    }
    m_workers.clear();
}

void PixelWorkers::Run(PixelJob job, int32_t first_row, int32_t end_row) {
    if (end_row <= first_row) {
        return;
    }
    const int32_t count = Count();
    const int32_t rows = end_row - first_row;
    if (count == 1 || rows < count) {
        job.first_row = first_row;
        job.end_row = end_row;
        RunPixelJobRows(job);
        return;
    }
    auto share_start = [&](int32_t k) {
        return k == count ? end_row : first_row + static_cast<int32_t>(int64_t{k} * rows / count);
    };
    for (int32_t k = 1; k < count; ++k) {
        Worker& worker = *m_workers[static_cast<std::size_t>(k - 1)];
        worker.job = job;
        worker.job.first_row = share_start(k);
        worker.job.end_row = share_start(k + 1);
    }
    m_pending.store(static_cast<uint32_t>(count - 1), std::memory_order_relaxed);
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_generation.notify_all();
    job.first_row = first_row;
    job.end_row = share_start(1);
    RunPixelJobRows(job);
    uint32_t pending = SpinUntil(
        m_pending, [](uint32_t p) { return p == 0; }, kCallerSpin, kPauseOnlySpin);
    while (pending != 0) {
        m_pending.wait(pending, std::memory_order_acquire);
        pending = m_pending.load(std::memory_order_acquire);
    }
}

} // namespace vx
