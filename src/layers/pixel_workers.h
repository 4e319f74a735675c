// The pixel worker threads: rows of compositing and scaling jobs split between them.
//
// The main thread hands one job at a time to every worker and blocks until all have finished,
// so jobs never overlap and workers only ever write disjoint rows of the destination. Workers
// get a job record, never the Engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
    const MaskWeights* weights = nullptr; // masked kinds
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

// The pool that splits a job's rows. With N shares the calling thread runs the first share
// itself and N - 1 worker threads the others, so a job costs one wake-up per worker thread
// and no sleep on the calling side for short jobs: workers spin briefly on the job counter
// before they sleep, and the caller spins briefly before it sleeps waiting for them.
class PixelWorkers {
public:
    PixelWorkers() = default;
    PixelWorkers(const PixelWorkers&) = delete;
    PixelWorkers& operator=(const PixelWorkers&) = delete;
    ~PixelWorkers() { Stop(); }

    // N = min(maximum, max(processors, 1)) shares; maximum is 2, or 1 when the settings
    // limit drawing to one thread.
    static int32_t WorkerCount(int32_t processors, int32_t maximum);

    // Starts count - 1 worker threads (the calling thread takes the remaining share).
    void Start(int32_t count);
    // Wakes every worker with the stop flag set and waits until all have ended.
    void Stop();
    // The number of shares a job is split into; at least 1.
    int32_t Count() const { return static_cast<int32_t>(m_workers.size()) + 1; }

    // Runs rows first..end - 1 of the job: share k of N is first + k (end - first) / N up to
    // the next share (the last one takes the rest); the caller runs share 0 and returns when
    // every share is done. Jobs never overlap, so workers write disjoint rows only.
    void Run(PixelJob job, int32_t first_row, int32_t end_row);

private:
    struct Worker {
        std::thread thread;
        PixelJob job; // written only while no job runs
    };
    void WorkerLoop(Worker& worker, uint32_t seen);

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<uint32_t> m_generation{0}; // bumped by the caller for every job and for stop
    std::atomic<uint32_t> m_pending{0};    // worker shares of the current job not yet done
    std::atomic<bool> m_stopping{false};
};

} // namespace vx
