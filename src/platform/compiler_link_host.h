// Shared memory and process services of the compiler link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// A named block of shared memory, created afresh and zero-filled. Destroying it unmaps it and
// removes its name, so nothing of it outlives the link.
class SharedBlock {
public:
    virtual ~SharedBlock() = default;
    virtual std::size_t Size() const = 0;
    // 32-bit little-endian values that the other process reads or writes while both run.
    // `offset` is a multiple of 4 below Size() - 3.
    virtual uint32_t Load32(std::size_t offset) const = 0;
    virtual void Store32(std::size_t offset, uint32_t value) = 0;
    // The whole block, for reading after the other process has ended (or writing before it
    // has started).
    virtual uint8_t* Data() = 0;
};

// The compiler while it runs. Destroying a compiler that still runs stops it and waits for it.
class CompilerProcess {
public:
    virtual ~CompilerProcess() = default;
    // True once the process has ended (it is then reaped).
    virtual bool Ended() = 0;
    // What the compiler has written to its error output so far (its first 64 KiB). The
    // backend passes everything on to the engine's own error output as it arrives, so the
    // author still reads the compiler's errors where the engine was started.
    virtual std::string ErrorOutput() = 0;
};

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class CompilerLinkHost {
public:
    virtual ~CompilerLinkHost() = default;
    // Creates the named block (a name left behind by an engine that died is replaced) of
    // `size` bytes, zero-filled. Null with a reason in `error` when that fails.
    virtual std::unique_ptr<SharedBlock>
    CreateSharedBlock(const std::string& name, std::size_t size, std::string& error) = 0;
    // Starts `program` (a host path to an executable file) with `args`, never through a
    // shell, in the current folder with the engine's environment. Null with a reason in
    // `error` when it cannot be started.
    virtual std::unique_ptr<CompilerProcess> StartCompiler(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           std::string& error) = 0;
    // Real time, even where the engine's clock is virtual: the compiler runs in real time.
    virtual uint64_t MonotonicMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // True once the process was asked to quit (an interrupt or termination signal).
    virtual bool QuitRequested() = 0;
    // Makes `folder` (a host path) the process's current folder; false when it cannot.
    virtual bool ChangeFolder(const std::string& folder) = 0;
};

} // namespace vx
