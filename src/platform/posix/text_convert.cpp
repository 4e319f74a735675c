// Code page 932 <-> UTF-8 with iconv. CP932 (not plain Shift-JIS): it differs on 0x5C, 0x7E
// and the vendor rows, and game texts use them.
#include "platform/posix/text_convert.h"

#include <cerrno>

#include <iconv.h>

namespace vx::platform {

namespace {

// Converts as much as possible; an unconvertible or incomplete sequence is replaced and the
// conversion goes on after `skip_bytes` input bytes.
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::string_view replacement, std::size_t (*skip_bytes)(std::string_view)) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(input); // no converter installed: pass bytes through
    }
    std::string out;
    out.reserve(input.size() * 3 / 2 + 4);
    char buffer[1024];
    auto* in_ptr = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    while (in_left > 0) {
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: replace the bad sequence and go on.
        out += replacement;
        const std::size_t skip = std::min(in_left, skip_bytes(std::string_view(in_ptr, in_left)));
        in_ptr += skip;
        in_left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

std::size_t SkipCp932(std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    return double_byte && rest.size() >= 2 ? 2 : 1;
}

std::size_t SkipUtf8(std::string_view rest) {
    std::size_t length = 1;
    while (length < rest.size() && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

} // namespace

std::string Utf8FromCp932(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", SkipCp932);
}

std::string Cp932FromUtf8(std::string_view utf8) {
    return Convert("CP932", "UTF-8", utf8, "?", SkipUtf8);
}

} // namespace vx::platform
