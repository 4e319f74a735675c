// Shift-JIS helpers that need no conversion table.
#include "core/sjis_text.h"

namespace vx {

std::string LowerAsciiSjis(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto byte = static_cast<unsigned char>(out[i]);
        if (IsSjisLeadByte(byte)) {
            ++i; // the trail byte may look like an ASCII letter; it is not one
            continue;
        }
        if (byte >= 'A' && byte <= 'Z') {
            out[i] = static_cast<char>(byte - 'A' + 'a');
        }
    }
    return out;
}

} // namespace vx
