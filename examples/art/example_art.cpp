// Draws the example games' pictures with the engine's own PNG encoder, so that no picture
// file has to be kept in the repository:
//
//     example_art OUT_DIR      writes OUT_DIR/cg/{sky,night,wipe,title,ball,glow,shade}.png
//
// The build runs it for examples/hello (see examples/CMakeLists.txt).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/image_codec.h"
#include "storage/image_png.h"

namespace {

using vx::PixelBuffer;

struct Colour {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 255;
};

uint8_t Byte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void Put(PixelBuffer& picture, int32_t x, int32_t y, const Colour& c) {
    uint8_t* p = picture.Row(y) + static_cast<std::size_t>(x) * 4;
    p[0] = Byte(c.blue);
    p[1] = Byte(c.green);
    p[2] = Byte(c.red);
    p[3] = Byte(c.alpha);
}

Colour Mix(const Colour& a, const Colour& b, double t) {
    return {static_cast<int>(a.red + (b.red - a.red) * t),
            static_cast<int>(a.green + (b.green - a.green) * t),
            static_cast<int>(a.blue + (b.blue - a.blue) * t),
            static_cast<int>(a.alpha + (b.alpha - a.alpha) * t)};
}

template <typename Shade>
PixelBuffer Draw(int32_t width, int32_t height, bool alpha, const Shade& shade) {
    PixelBuffer picture;
    if (!vx::AllocatePixelBuffer(picture, width, height)) {
        std::fprintf(stderr, "example_art: no memory\n");
        std::exit(1);
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            Put(picture, x, y, shade(x, y));
        }
    }
    picture.alpha_mark = alpha;
    return picture;
}

// Dawn: deep blue at the top to warm orange at the horizon, green hills below.
PixelBuffer Sky() {
    return Draw(640, 480, false, [](int32_t x, int32_t y) {
        const double hill = 360 + 30 * std::sin(x / 70.0) + 12 * std::sin(x / 23.0);
        if (y > hill) {
            return Mix({60, 140, 60}, {20, 70, 30}, (y - hill) / (480 - hill));
        }
        return Mix({40, 70, 160}, {250, 170, 90}, y / hill);
    });
}

// Night over the same hills, with a few stars: shown through the wipe mask.
PixelBuffer Night() {
    return Draw(640, 480, false, [](int32_t x, int32_t y) {
        const double hill = 360 + 30 * std::sin(x / 70.0) + 12 * std::sin(x / 23.0);
        if (y > hill) {
            return Mix({20, 40, 30}, {5, 15, 10}, (y - hill) / (480 - hill));
        }
        const uint32_t h =
            static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
        if (h % 397 == 0) {
            return Colour{255, 255, 220};
        }
        return Mix({5, 5, 30}, {30, 30, 80}, y / hill);
    });
}

// The mask of the transition: its blue byte rises along the diagonal, so raising the mask
// level sweeps the night in from the top-left corner.
PixelBuffer Wipe() {
    return Draw(640, 480, false, [](int32_t x, int32_t y) {
        const int v = 255 - (x + y) * 255 / (640 + 480 - 2);
        return Colour{0, 0, v};
    });
}

// "HELLO" in a 5 x 7 dot font, each dot 12 pixels, white with a dark rim, on transparency.
PixelBuffer Title() {
    static const char* const kGlyphs[5][7] = {
        {"X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"},
        {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"},
        {"X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"},
        {"X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"},
        {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},
    };
    constexpr int32_t kDot = 12;
    constexpr int32_t kWidth = 5 * 6 * kDot + 2 * kDot;
    constexpr int32_t kHeight = 9 * kDot;
    const auto inside = [](int32_t x, int32_t y) {
        x -= kDot;
        y -= kDot;
        if (x < 0 || y < 0 || y >= 7 * kDot) {
            return false;
        }
        const int32_t letter = x / (6 * kDot);
        const int32_t column = x % (6 * kDot) / kDot;
        return letter < 5 && column < 5 && kGlyphs[letter][y / kDot][column] == 'X';
    };
    return Draw(kWidth, kHeight, true, [&](int32_t x, int32_t y) {
        if (inside(x, y)) {
            return Mix({255, 255, 255}, {255, 220, 120}, static_cast<double>(y) / kHeight);
        }
        for (int32_t dy = -3; dy <= 3; ++dy) {
            for (int32_t dx = -3; dx <= 3; ++dx) {
                if (inside(x + dx, y + dy)) {
                    return Colour{40, 20, 60, 200};
                }
            }
        }
        return Colour{0, 0, 0, 0};
    });
}

// A shaded ball with a soft edge: drawn with its alpha.
PixelBuffer Ball() {
    return Draw(64, 64, true, [](int32_t x, int32_t y) {
        const double dx = x - 31.5;
        const double dy = y - 31.5;
        const double r = std::sqrt(dx * dx + dy * dy);
        const double light = std::max(0.0, 1.0 - std::hypot(dx + 10, dy + 10) / 45.0);
        const Colour body = Mix({200, 30, 40}, {255, 240, 230}, light * light);
        Colour c = body;
        c.alpha = static_cast<int>(std::clamp((31.5 - r) * 255.0, 0.0, 255.0));
        return c;
    });
}

// A radial glow on black: added (mode 1) or screened (mode 5) onto the scene.
PixelBuffer Glow() {
    return Draw(128, 128, false, [](int32_t x, int32_t y) {
        const double r = std::hypot(x - 63.5, y - 63.5) / 64.0;
        const double v = std::max(0.0, 1.0 - r);
        return Colour{static_cast<int>(255 * v), static_cast<int>(200 * v * v),
                      static_cast<int>(90 * v * v * v)};
    });
}

// Stripes of grey and colour for the multiply mode (3): white leaves the scene alone.
PixelBuffer Shade() {
    return Draw(128, 128, false, [](int32_t x, int32_t y) {
        return ((x + y) / 16) % 2 == 0 ? Colour{255, 255, 255} : Colour{120, 160, 255};
    });
}

bool Save(const std::filesystem::path& folder, const char* name, PixelBuffer picture) {
    std::vector<uint8_t> bytes;
    const vx::ImageStatus encoded = vx::EncodePng(picture, 9, bytes);
    const std::string path = (folder / name).string();
    if (!encoded.ok || vx::WriteImageFile(path, bytes) != vx::Status::Ok) {
        std::fprintf(stderr, "example_art: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: example_art OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "cg";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const bool ok = Save(folder, "sky.png", Sky()) && Save(folder, "night.png", Night()) &&
                    Save(folder, "wipe.png", Wipe()) && Save(folder, "title.png", Title()) &&
                    Save(folder, "ball.png", Ball()) && Save(folder, "glow.png", Glow()) &&
                    Save(folder, "shade.png", Shade());
    return ok ? 0 : 1;
}
