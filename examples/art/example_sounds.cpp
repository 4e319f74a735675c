// Synthesises the example game's sounds into <game folder>/sound: the music, an Ogg Vorbis
// loop (a two-second introduction, then six seconds that loop back to 2000 ms), and a short
// WAV click. Nothing recorded is kept in the repository.
//
//   example_sounds GAME_DIR
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/vorbis/vorbis_encoder.h"
#include "sound/wav_reader.h"

namespace {

constexpr int kRate = 44100;

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A soft organ-like note: a few harmonics under an attack and release envelope.
double Note(double hz, double t, double length) {
    const double attack = std::min(1.0, t / 0.08);
    const double release = std::min(1.0, (length - t) / 0.3);
    const double envelope = std::max(0.0, std::min(attack, release));
    double value = 0;
    for (int h = 1; h <= 3; ++h) {
        value += std::sin(2 * std::numbers::pi * hz * h * t) / (h * h);
    }
    return envelope * value;
}

double Midi(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Eight seconds: a held chord for the introduction, then three two-second chords (C, A
// minor, F) whose notes end before each bar does, so the loop joins without a seam.
std::vector<int16_t> Music() {
    struct Chord {
        double start;
        double length;
        int notes[3];
    } chords[] = {
        {0.0, 2.0, {55, 60, 64}},
        {2.0, 2.0, {48, 64, 67}},
        {4.0, 2.0, {45, 60, 64}},
        {6.0, 2.0, {41, 60, 65}},
    };
    const int frames = 8 * kRate;
    std::vector<int16_t> out(static_cast<std::size_t>(2 * frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double left = 0;
        double right = 0;
        for (const Chord& chord : chords) {
            if (t < chord.start || t >= chord.start + chord.length) {
                continue;
            }
            for (int n = 0; n < 3; ++n) {
                const double v = Note(Midi(chord.notes[n]), t - chord.start, chord.length);
                left += v * (n == 0 ? 0.5 : n == 1 ? 0.35 : 0.15);
                right += v * (n == 0 ? 0.15 : n == 1 ? 0.35 : 0.5);
            }
        }
        out[2 * static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lround(9000 * left));
        out[2 * static_cast<std::size_t>(i) + 1] = static_cast<int16_t>(std::lround(9000 * right));
    }
    return out;
}

// A 30 ms click: a falling tone with a fast decay.
std::vector<uint8_t> Click() {
    std::vector<uint8_t> bytes;
    const int frames = kRate * 30 / 1000;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v =
            std::exp(-t * 180) * std::sin(2 * std::numbers::pi * (2400 - 20000 * t) * t);
        const auto sample = static_cast<int16_t>(std::lround(12000 * v));
        bytes.push_back(static_cast<uint8_t>(sample));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    return vx::BuildWavImage({1, kRate, 16, 2}, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: example_sounds GAME_DIR\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "sound";
    std::filesystem::create_directories(folder);
    const std::vector<int16_t> music = Music();
    const std::vector<uint8_t> ogg = vx::platform::EncodeVorbis(music, 2, kRate, 0.3f);
    if (ogg.empty() || !WriteFile(folder / "music.ogg", ogg) ||
        !WriteFile(folder / "click.wav", Click())) {
        std::fprintf(stderr, "example_sounds: cannot write %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
