// vxc --link: compiles the project the engine names and hands the files over in memory.
#include <chrono>
#include <cstring>
#include <iostream>
#include <span>
#include <thread>

#include "devtools/link_protocol.h"
#include "platform/compiler_link_host.h"
#include "platform/posix/compiler_link_posix.h"
#include "vxc.h"

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);

int Refuse(const std::string& why) {
    std::cerr << "vxc --link: " << why << "\n";
    return 1;
}

} // namespace

int ServeCompilerLink() {
    const int engine = vx::platform::ParentProcessId();
    std::string error;
    std::unique_ptr<vx::SharedBlock> control =
        vx::platform::OpenSharedBlock(vx::kControlBlockName, vx::kControlBlockSize, error);
    if (!control) {
        return Refuse("no engine is waiting for a compiler (" + error +
                      "); start the game with vxrun instead");
    }
    if (control->Load32(vx::kVersionOffset) != vx::kLinkFormatVersion) {
        return Refuse("the engine expects another script format version");
    }
    std::string folder;
    if (!vx::ReadLinkFolder(std::span<const uint8_t>(control->Data(), control->Size()), folder)) {
        return Refuse("the engine's folder text has no end");
    }
    // A failed compile ends here, before announcing anything: the engine then ends its
    // start-up without a message of its own, and the errors above are the author's report.
    OutputFiles outputs;
    if (!BuildProject(folder, outputs)) {
        return 1;
    }
    std::vector<vx::MemoryFile> files;
    for (auto& [name, bytes] : outputs) {
        files.push_back(vx::MemoryFile{"vxbin\\" + name, std::move(bytes)});
    }
    const std::vector<uint8_t> block = vx::WriteFileBlock(files);
    if (block.size() > vx::kMaxFileBlockSize) {
        return Refuse("the compiled files exceed 1 GiB");
    }
    control->Store32(vx::kFileCountOffset, static_cast<uint32_t>(files.size()));
    control->Store32(vx::kBlockSizeOffset, static_cast<uint32_t>(block.size()));
    control->Store32(vx::kFilesReadyOffset, 1);
    while (control->Load32(vx::kFileBlockReadyOffset) != 1) {
        if (vx::platform::ParentProcessId() != engine) {
            return Refuse("the engine went away");
        }
        std::this_thread::sleep_for(kPoll);
    }
    const std::size_t size = block.empty() ? vx::kEmptyBlockSize : block.size();
    std::unique_ptr<vx::SharedBlock> file_block =
        vx::platform::OpenSharedBlock(vx::kFileBlockName, size, error);
    if (!file_block) {
        return Refuse("cannot open the file block: " + error);
    }
    if (!block.empty()) {
        std::memcpy(file_block->Data(), block.data(), block.size());
    }
    // The data folder stays the one the engine wrote: the project folder.
    control->Store32(vx::kResultOffset, 1);
    return 0;
}
