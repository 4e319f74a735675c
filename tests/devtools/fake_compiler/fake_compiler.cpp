// A misbehaving compiler for the link's process tests, chosen by $VX_FAKE_COMPILER:
//   exit-early   ends with status 3 before announcing anything
//   noisy        writes 256 KiB of lines to its error output, then a compile error, and ends
//                with status 2 before announcing anything
//   hang         never announces and never ends
//   bad-name     announces one file whose name lacks its zero byte
//   huge         announces a file block of 4 GiB - 1
//   result0      hands over nothing and reports failure
//   zero-files   hands over nothing, reports success and names $VX_FAKE_DATA_FOLDER
// When $VX_FAKE_STARTED names a file, it is created first: the engine is then in its link.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <thread>

#include "core/byte_io.h"
#include "devtools/link_protocol.h"
#include "platform/compiler_link_host.h"
#include "platform/posix/compiler_link_posix.h"

namespace {

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Waits for the engine's file block; false when the engine went away first.
bool WaitForFileBlock(vx::SharedBlock& control, int engine) {
    while (control.Load32(vx::kFileBlockReadyOffset) != 1) {
        if (vx::platform::ParentProcessId() != engine) {
            return false;
        }
        Pause();
    }
    return true;
}

} // namespace

int main() {
    const char* mode_text = std::getenv("VX_FAKE_COMPILER");
    const std::string mode = mode_text != nullptr ? mode_text : "";
    const int engine = vx::platform::ParentProcessId();
    if (const char* started = std::getenv("VX_FAKE_STARTED")) {
        std::ofstream{started};
    }
    if (mode == "exit-early") {
        return 3;
    }
    if (mode == "noisy") {
        const std::string line(63, '.');
        for (int i = 0; i < 4096; ++i) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fprintf(stderr, "noisy.vxs:7:1: the last of many lines\n");
        return 2;
    }
    if (mode == "hang") {
        while (true) {
            Pause();
        }
    }
    std::string error;
    auto control =
        vx::platform::OpenSharedBlock(vx::kControlBlockName, vx::kControlBlockSize, error);
    if (!control) {
        return 4;
    }
    std::vector<uint8_t> block;
    uint32_t count = 0;
    if (mode == "bad-name") {
        const std::string name = "vxbin\\vxcfg.vbn"; // written without its zero byte
        vx::AppendU32(block, static_cast<uint32_t>(name.size()));
        block.insert(block.end(), name.begin(), name.end());
        vx::AppendU32(block, 1);
        block.push_back(7);
        count = 1;
    }
    const uint32_t size = mode == "huge" ? 0xFFFFFFFFu : static_cast<uint32_t>(block.size());
    control->Store32(vx::kFileCountOffset, count);
    control->Store32(vx::kBlockSizeOffset, size);
    control->Store32(vx::kFilesReadyOffset, 1);
    if (!WaitForFileBlock(*control, engine)) {
        return 5;
    }
    if (!block.empty()) {
        auto files = vx::platform::OpenSharedBlock(vx::kFileBlockName, block.size(), error);
        if (!files) {
            return 6;
        }
        std::memcpy(files->Data(), block.data(), block.size());
    }
    if (mode == "zero-files") {
        const char* folder = std::getenv("VX_FAKE_DATA_FOLDER");
        if (folder == nullptr ||
            !vx::WriteLinkFolder(std::span<uint8_t>(control->Data(), control->Size()), folder)) {
            return 7;
        }
    }
    control->Store32(vx::kResultOffset, mode == "result0" ? 0 : 1);
    return 0;
}
