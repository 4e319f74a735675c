// The commit vxrun was built from ("unknown" outside a git checkout; "-modified" marks local
// changes), written by the build into a generated source file.
#pragma once

namespace vx {

extern const char* const kBuildCommit;

} // namespace vx
