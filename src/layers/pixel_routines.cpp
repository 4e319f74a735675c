// Choosing the kernel set by the processor's features.
#include "layers/blend_kernels.h"

namespace vx {

// Reference is always available. x86 builds ask the running processor through
// __builtin_cpu_supports, and other builds report Sse2 and Avx2 as unavailable; the last return
// covers a value outside the enum.
bool KernelLevelSupported(KernelLevel level) {
    switch (level) {
    case KernelLevel::Reference:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case KernelLevel::Sse2:
        return __builtin_cpu_supports("sse2");
    case KernelLevel::Avx2:
        return __builtin_cpu_supports("avx2");
#else
    case KernelLevel::Sse2:
    case KernelLevel::Avx2:
        return false;
#endif
    }
    return false;
}

KernelLevel BestKernelLevel() {
    // Levels are tried from the widest down and the first supported one wins, so Reference is
    // chosen only when neither SSE2 nor AVX2 is usable.
    for (KernelLevel level : {KernelLevel::Avx2, KernelLevel::Sse2}) {
        if (KernelLevelSupported(level)) {
            return level;
        }
    }
    return KernelLevel::Reference;
}

PixelRoutines MakePixelRoutines(KernelLevel level) {
    PixelRoutines routines;
    // A requested level the processor lacks steps down: Avx2 without AVX2 installs the SSE2
    // kernels if SSE2 is there, otherwise the reference ones.
    if (level == KernelLevel::Avx2 && KernelLevelSupported(KernelLevel::Avx2)) {
        InstallAvx2Kernels(routines);
    } else if (level != KernelLevel::Reference && KernelLevelSupported(KernelLevel::Sse2)) {
        InstallSse2Kernels(routines);
    } else {
        InstallReferenceKernels(routines);
    }
    return routines;
}

const char* KernelLevelName(KernelLevel level) {
    switch (level) {
    case KernelLevel::Reference:
        return "reference";
    case KernelLevel::Sse2:
        return "sse2";
    case KernelLevel::Avx2:
        return "avx2";
    }
    // A value outside the enum gets "?" rather than a null pointer.
    return "?";
}

} // namespace vx
