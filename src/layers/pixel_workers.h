// The pixel worker threads: rows of compositing and scaling jobs split between them.
//
// The main thread hands one job at a time to every worker and blocks until all have finished,
// so jobs never overlap and workers only ever write disjoint rows of the destination. Workers
// get a job record, never the Engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "layers/blend_kernels.h"

namespace vx {

// What a job does with its rows.
enum class PixelJobCode : uint8_t {
    Compose = 0,        // draw rows of a child into its group's picture
    ScaleNearest = 11,  // nearest-neighbour scaling rows
    ScaleBilinear = 21, // bilinear scaling rows (the worker variant of the arithmetic)
};

// Rows of a child drawn into its group: row r draws `pixels` pixels from source row r.
struct ComposeJob {
    BlendKernel kernel = nullptr;
    uint8_t* destination = nullptr; // pixel (destination x, destination y) of the group
    std::size_t destination_pitch = 0;
    const uint8_t* source = nullptr; // pixel (source x, source y) of the child
    std::size_t source_pitch = 0;
    const uint8_t* mask = nullptr; // pixel (source x, source y) of the mask, or null
    std::size_t mask_pitch = 0;
    const int32_t* weights = nullptr;
    const uint8_t* table = nullptr;
    int32_t pixels = 0;
    int32_t opacity = 256;
};

struct ScaleJob; // see layers/picture_scaling.h

struct PixelJob {
    PixelJobCode code = PixelJobCode::Compose;
    int32_t first_row = 0; // the rows of this worker, end exclusive
    int32_t end_row = 0;
    ComposeJob compose;
    const ScaleJob* scale = nullptr;
};

// Runs rows first_row..end_row - 1 of a job on the calling thread.
void RunPixelJobRows(const PixelJob& job);

// An event that resets itself when a waiter takes it.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initially_set) : m_set(initially_set) {}
    void Set();
    void Reset();
    void Wait();

private:
    std::mutex m_lock; // guards m_set
    std::condition_variable m_changed;
    bool m_set;
};

class PixelWorkers {
public:
    PixelWorkers() = default;
    PixelWorkers(const PixelWorkers&) = delete;
    PixelWorkers& operator=(const PixelWorkers&) = delete;
    ~PixelWorkers() { Stop(); }

    // N = min(maximum, max(processors, 1)) workers; maximum is 2, or 1 when the settings
    // limit drawing to one worker.
    static int32_t WorkerCount(int32_t processors, int32_t maximum);

    void Start(int32_t count);
    // Wakes every worker with the stop flag set and waits until all have ended.
    void Stop();
    int32_t Count() const { return static_cast<int32_t>(m_workers.size()); }

    // Runs rows first..end - 1 of the job: with N workers, worker k takes its share
    // (first + k (end - first) / N onwards, the last one the rest) and the caller waits for
    // all of them. Without started workers the rows run on the calling thread.
    void Run(PixelJob job, int32_t first_row, int32_t end_row);

private:
    struct Worker {
        int32_t number = 0;
        std::thread thread;
        AutoResetEvent start{false};
        AutoResetEvent acknowledge{false};
        AutoResetEvent done{true};
        PixelJob job; // written only while the worker waits for its start event
    };
    static void WorkerLoop(Worker& worker, const std::atomic<bool>& stopping);

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<bool> m_stopping{false}; // written by the main thread, read by the workers
};

} // namespace vx
