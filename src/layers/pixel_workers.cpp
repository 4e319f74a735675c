// The pixel worker threads and their hand-off.
#include "layers/pixel_workers.h"

#include <algorithm>

#include "layers/picture_scaling.h"

namespace vx {

void RunPixelJobRows(const PixelJob& job) {
    switch (job.code) {
    case PixelJobCode::Compose: {
        const ComposeJob& c = job.compose;
        KernelRow row;
        row.weights = c.weights;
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
        ScaleBilinearRows(*job.scale, job.first_row, job.end_row, BilinearRounding::Worker);
        return;
    }
}

void AutoResetEvent::Set() {
    {
        std::lock_guard guard(m_lock);
        m_set = true;
    }
    m_changed.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard guard(m_lock);
    m_set = false;
}

void AutoResetEvent::Wait() {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_set; });
    m_set = false;
}

int32_t PixelWorkers::WorkerCount(int32_t processors, int32_t maximum) {
    return std::min(maximum, std::max(processors, 1));
}

void PixelWorkers::WorkerLoop(Worker& worker, const std::atomic<bool>& stopping) {
    for (;;) {
        worker.start.Wait();
        worker.done.Reset();
        worker.acknowledge.Set();
        if (stopping) {
            return;
        }
        RunPixelJobRows(worker.job);
        worker.done.Set();
    }
}

void PixelWorkers::Start(int32_t count) {
    Stop();
    m_stopping = false;
    for (int32_t i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->number = i;
        worker->thread = std::thread(WorkerLoop, std::ref(*worker), std::cref(m_stopping));
        m_workers.push_back(std::move(worker));
    }
}

void PixelWorkers::Stop() {
    if (m_workers.empty()) {
        return;
    }
    m_stopping = true;
    for (auto& worker : m_workers) {
        worker->start.Set();
    }
    for (auto& worker : m_workers) {
        worker->thread.join();
    }
    m_workers.clear();
}

void PixelWorkers::Run(PixelJob job, int32_t first_row, int32_t end_row) {
    if (end_row <= first_row) {
        return;
    }
    if (m_workers.empty()) {
        job.first_row = first_row;
        job.end_row = end_row;
        RunPixelJobRows(job);
        return;
    }
    const int32_t count = Count();
    const int32_t share = (end_row - first_row) / count;
    for (int32_t k = 0; k < count; ++k) {
        Worker& worker = *m_workers[static_cast<std::size_t>(k)];
        worker.job = job;
        worker.job.first_row = first_row + k * share;
        worker.job.end_row = k + 1 == count ? end_row : first_row + (k + 1) * share;
        worker.start.Set();
        worker.acknowledge.Wait();
    }
    for (auto& worker : m_workers) {
        worker->done.Wait();
    }
}

} // namespace vx
