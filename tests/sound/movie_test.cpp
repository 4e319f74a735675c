// Movies played in headless runs: movies made by the test with the same libraries, their
// frames checked in the visible picture against the virtual clock, their sound in the mixer's
// output, the commands' state and answers, and damaged files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/layer_tree.h"
#include "platform/ffmpeg/movie_writer.h"
#include "sound/movie_player.h"
#include "support/sound_fixtures.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::GameRun;
using test::SoundGame;

// Channels are ints so that differences can go negative in Near.
struct Colour {
    int r = 0;
    int g = 0;
    int b = 0;
};

constexpr Colour kRed{200, 40, 40};
constexpr Colour kGreen{40, 200, 40};
constexpr Colour kBlue{40, 40, 200};

// A movie of solid colours, `frames_per_colour` frames each at 25 frames per second, with a
// 1 kHz tone when `tone_peak` is not 0.
std::vector<uint8_t> SolidMovie(const std::vector<Colour>& colours, int32_t frames_per_colour,
                                int32_t width, int32_t height, int32_t tone_peak = 0) {
    platform::MovieWriterSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frame_count = static_cast<int32_t>(colours.size()) * frames_per_colour;
    if (tone_peak == 0) {
        spec.audio_codec.clear();
    }
    // Paints frame index opaque in colours[index / frames_per_colour], as BGRA bytes. With 10
    // frames per colour, frames 0 to 9 take the first colour and frames 10 to 19 the second.
    const auto painter = [&](int32_t index, std::vector<uint8_t>& bgra) {
        const Colour c = colours[static_cast<std::size_t>(index / frames_per_colour)];
        for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
            bgra[i] = static_cast<uint8_t>(c.b);
            bgra[i + 1] = static_cast<uint8_t>(c.g);
            bgra[i + 2] = static_cast<uint8_t>(c.r);
            bgra[i + 3] = 255;
        }
    };
    // The sound lasts as long as the pictures: frame_count frames at frames_per_second, with
    // audio_rate sound frames per second. For example, 30 frames at 25 per second give 1.2 seconds
    // of tone.
    const int32_t sound_frames = spec.frame_count * spec.audio_rate / spec.frames_per_second;
    const std::vector<int16_t> tone =
        test::ToneSamples(sound_frames, 2, spec.audio_rate, 1000.0, tone_peak);
    test::TempFolder scratch;
    const std::string path = scratch.str() + "/movie.mpg";
    // WriteMovie returns an empty text on success and the reason otherwise. A failure is recorded,
    // but the file is still read back.
    const std::string why = platform::WriteMovie(path, spec, painter, tone);
    EXPECT_EQ(why, "");
    return test::ReadWholeFile(path);
}

// The globals come before the SYSTEM_START label, and the script ends in an endless loop of
// one-frame waits, so the game keeps running after the commands.
std::string Script(const std::string& commands, const std::string& globals = "") {
    return globals + "@SYSTEM_START\n" + commands + "\nloop\n    WAIT frames=1\nend\n";
}

// The script that plays m.mpg and keeps its playing flag in variable 1000.
std::string PlayingScript(const std::string& movie_arguments, const std::string& after = "") {
    return Script("MOVIE file=\"m.mpg\" control=1 " + movie_arguments + "\n" + after +
                      "loop\n    MOVIE_QUERY playing=1 target=playing\n    WAIT frames=1\nend",
                  "global int playing = 1\n");
}

// Picture rows hold BGRA bytes, four per pixel; the colour is returned as red, green, blue.
Colour PixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.Row(y) + x * 4;
    return {p[2], p[1], p[0]};
}

// True when every channel differs by at most tolerance. Encoding shifts colours slightly, hence
// the default of 14.
bool Near(Colour a, Colour b, int tolerance = 14) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string Show(Colour c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

std::string Show(const MovieRect& r) {
    return std::to_string(r.x) + ", " + std::to_string(r.y) + " " + std::to_string(r.width) +
           " x " + std::to_string(r.height);
}

// At 10 frames per colour and 25 per second, the movie is red for the first 400 ms, green to 800
// ms and blue to 1200 ms. elapsed is read on the virtual clock against the playback's start_ms
// before each frame is run. The loop stops as soon as playback ends, and more than 40 frames must
// have been checked.
TEST(MovieTest, FramesAppearAtTheirTimeStampsOnTheVirtualClock) {
    GameRun run(PlayingScript(""));
    run.folder.Write("m.mpg", SolidMovie({kRed, kGreen, kBlue}, 10, 320, 240));
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    ASSERT_TRUE(run.engine.movie->playback) << "the movie did not start";
    const uint32_t start = run.engine.movie->playback->start_ms;
    int checked = 0;
    for (int frame = 0; frame < 90 && run.engine.movie->playback; ++frame) {
        const int64_t elapsed = run.engine.platform.clock.NowMs() - start;
        run.Frames(1);
        if (!run.engine.movie->playback) {
            break;
        }
        const Colour expected = elapsed < 400 ? kRed : elapsed < 800 ? kGreen : kBlue;
        // Around a change of colour the container's start offset decides; skip those frames.
        if (std::abs(elapsed % 400) < 60 && elapsed >= 400) {
            continue;
        }
        const Colour seen = PixelAt(VisibleMainPicture(run.engine), 160, 120);
        EXPECT_TRUE(Near(seen, expected))
            << "at " << elapsed << " ms saw " << Show(seen) << ", expected " << Show(expected);
        ++checked;
    }
    EXPECT_GT(checked, 40);
    // 1.2 s of movie at about 60 frames a second: it ended, and the flag with it.
    run.Frames(5);
    EXPECT_FALSE(run.engine.movie->playback);
    EXPECT_EQ(run.Integer(1000), 0);
    // The picture under the movie is shown again.
    EXPECT_EQ(VisibleMainPicture(run.engine).bytes, MainWindowPicture(run.engine).bytes);
}

// Containers and codecs the installed encoders can make, each played through the same path
// and checked at two times; a missing encoder skips its case with the reason.
TEST(MovieTest, ContainersAndCodecsPlay) {
    // mpeg_type is what MpegTypeOf must answer for the written file: 1 for the MPEG program
    // stream, 2 for the VOB, and 255 for every other container.
    struct Case {
        const char* file;
        const char* container;
        const char* video;
        const char* audio;
        int32_t mpeg_type;
    } cases[] = {
        {"m.mpg", "mpeg", "mpeg1video", "mp2", 1},
        {"m2.vob", "vob", "mpeg2video", "mp2", 2},
        {"m4.avi", "avi", "mpeg4", "mp2", 255},
        {"h.mp4", "mp4", "libx264", "aac", 255},
        {"v8.webm", "webm", "libvpx", "libvorbis", 255},
        {"v9.mkv", "matroska", "libvpx-vp9", "libopus", 255},
        {"t.ogv", "ogg", "libtheora", "libvorbis", 255},
    };
    // Collects the codec pairs without an encoder; they are printed once after the loop.
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!platform::HasMovieEncoder(c.video) || !platform::HasMovieEncoder(c.audio)) {
            skipped += std::string(" ") + c.video + "/" + c.audio;
            continue;
        }
        platform::MovieWriterSpec spec;
        spec.container = c.container;
        spec.video_codec = c.video;
        spec.audio_codec = c.audio;
        spec.width = 96;
        spec.height = 64;
        spec.frame_count = 25;
        // Frames 0 to 11 are red and 12 to 24 blue, so at 25 per second the movie is red until 480
        // ms and blue until one second.
        const auto painter = [](int32_t index, std::vector<uint8_t>& bgra) {
            const Colour colour = index < 12 ? kRed : kBlue;
            for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
                bgra[i] = static_cast<uint8_t>(colour.b);
                bgra[i + 1] = static_cast<uint8_t>(colour.g);
                bgra[i + 2] = static_cast<uint8_t>(colour.r);
                bgra[i + 3] = 255;
            }
        };
        SoundGame game(Script(std::string("MOVIE file=\"") + c.file + "\" control=1"));
        ASSERT_EQ(platform::WriteMovie((game.run.folder.path() / c.file).string(), spec, painter,
                                       test::ToneSamples(48000, 2, 48000, 500.0, 8000)),
                  "");
        ASSERT_TRUE(game.run.compiled) << game.run.errors;
        ASSERT_TRUE(game.Start());
        game.Frames(13); // about 200 ms
        ASSERT_TRUE(game.run.engine.movie->playback) << "not playing";
        EXPECT_TRUE(Near(PixelAt(VisibleMainPicture(game.run.engine), 160, 120), kRed, 24));
        game.Frames(24); // about 600 ms
        EXPECT_TRUE(Near(PixelAt(VisibleMainPicture(game.run.engine), 160, 120), kBlue, 24));
        // The RMS over all output so far must exceed 1000. The 1 added to the count keeps an empty
        // output from dividing by zero.
        double energy = 0;
        for (const int16_t sample : game.Output()) {
            energy += static_cast<double>(sample) * sample;
        }
        EXPECT_GT(std::sqrt(energy / static_cast<double>(game.Output().size() + 1)), 1000.0)
            << "the tone is not heard";
        // 97 frames in all, about 1.6 s, well past the one-second movie.
        game.Frames(60);
        EXPECT_FALSE(game.run.engine.movie->playing) << "a one-second movie still plays";
        const std::vector<uint8_t> bytes = test::ReadWholeFile(game.run.folder.path() / c.file);
        EXPECT_EQ(MpegTypeOf(bytes.data(), bytes.size()), c.mpeg_type);
    }
    if (!skipped.empty()) {
        std::printf("[ NOTE     ] no encoder for%s: those cases were not run\n", skipped.c_str());
    }
}

TEST(MovieTest, NamesAreConvertedAtTheDisk) {
    // Script texts are code page 932 ("\x83\x80\x81\x5b\x83\x72\x81\x5b" is the folder
    // name below); on the disk the name is UTF-8, each component matched without regard to
    // ASCII case.
    std::string script = PlayingScript("");
    // Replaces the five characters of "m.mpg" with a folder and an upper-case file name. The file
    // is written in lower case under the UTF-8 folder, so playing it needs both the name
    // conversion and the case-blind match.
    script.replace(script.find("m.mpg"), 5, "\x83\x80\x81\x5b\x83\x72\x81\x5b/OP.MPG");
    GameRun run(script);
    run.folder.Write("\xe3\x83\xa0\xe3\x83\xbc\xe3\x83\x93\xe3\x83\xbc/op.mpg",
                     SolidMovie({kGreen}, 10, 64, 48));
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    run.Frames(5);
    ASSERT_TRUE(run.engine.movie->playback) << "error " << run.engine.errors.last_code;
    EXPECT_TRUE(Near(PixelAt(VisibleMainPicture(run.engine), 160, 120), kGreen));
}

// Each rect is the expected overlay after cutting to the 320 by 240 picture. At 250, 200, the
// width is cut from 100 to 70 and the height from 80 to 40. At -20, -10, the 60 by 50 rectangle
// keeps 40 by 40 from the origin. Pixels outside must equal the window picture underneath, and
// pixels inside must be near red.
TEST(MovieTest, OverlayCoversItsRectangleOnly) {
    struct Case {
        const char* name;
        std::string arguments;
        MovieRect rect;
    } cases[] = {
        {"inside the picture", "x=40 y=30 width=100 height=80", {40, 30, 100, 80}},
        {"cut at the right and bottom", "x=250 y=200 width=100 height=80", {250, 200, 70, 40}},
        {"negative position", "x=-20 y=-10 width=60 height=50", {0, 0, 40, 40}},
    };
    // 25 frames at 25 per second, one second of red, so the movie is still playing after the 10
    // engine frames.
    const std::vector<uint8_t> movie = SolidMovie({kRed}, 25, 160, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run(PlayingScript(c.arguments));
        run.folder.Write("m.mpg", movie);
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(10);
        ASSERT_TRUE(run.engine.movie->playback);
        const PixelBuffer& shown = VisibleMainPicture(run.engine);
        const PixelBuffer& under = MainWindowPicture(run.engine);
        ASSERT_EQ(shown.width, 320);
        int outside_differs = 0;
        int inside_wrong = 0;
        for (int32_t y = 0; y < shown.height; ++y) {
            for (int32_t x = 0; x < shown.width; ++x) {
                const bool inside = x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y &&
                                    y < c.rect.y + c.rect.height;
                const uint8_t* s = shown.Row(y) + x * 4;
                const uint8_t* u = under.Row(y) + x * 4;
                if (!inside && std::memcmp(s, u, 4) != 0) {
                    ++outside_differs;
                }
                if (inside && !Near(PixelAt(shown, x, y), kRed, 20)) {
                    ++inside_wrong;
                }
            }
        }
        EXPECT_EQ(outside_differs, 0);
        EXPECT_EQ(inside_wrong, 0);
        // The presenter was handed the same picture.
        EXPECT_EQ(run.host.presenter.Window(0).last_presented.bytes, shown.bytes);
    }
}

// The display sizes are set by hand after start, and the movie rectangle is then mapped to the
// screen and into the picture. With backend 1 it is scaled by scaled over design size and offset:
// 10, 20, 100, 50 at twice the size gives 20, 40, 200, 100, and the picture rectangle is the movie
// rectangle itself. In the fill case the screen rectangle is 1200 by 900, centred at x 200. Mapped
// back through the 1600 by 1200 picture at (0, -150), a fifth of the size, that gives 40, (0 +
// 150) / 5 = 30, and 240 by 180.
TEST(MovieTest, ScreenRectangleFollowsTheBackEndRule) {
    struct Case {
        const char* name;
        int32_t backend;
        int32_t scaling;
        int32_t client_width, client_height, scaled_width, scaled_height, offset_x, offset_y;
        MovieRect movie;
        MovieRect screen;
        MovieRect picture;
    } cases[] = {
        // clang-format off
        {"filter graph at design size", 1, 1, 320, 240, 320, 240, 0, 0,
         {10, 20, 100, 50}, {10, 20, 100, 50}, {10, 20, 100, 50}},
        {"filter graph scaled twice", 1, 1, 640, 480, 640, 480, 0, 0,
         {10, 20, 100, 50}, {20, 40, 200, 100}, {10, 20, 100, 50}},
        {"filter graph letterboxed", 1, 1, 800, 480, 640, 480, 80, 0,
         {0, 0, 320, 240}, {80, 0, 640, 480}, {0, 0, 320, 240}},
        // Fill: the picture is 1600 x 1200 at (0, -150) in a 1600 x 900 client; the movie
        // keeps the design's ratio inside the client, centred, as high as the client.
        {"device interface fill, wide client", 0, 2, 1600, 900, 1600, 1200, 0, -150,
         {0, 0, 320, 240}, {200, 0, 1200, 900}, {40, 30, 240, 180}},
        {"device interface letterbox", 0, 1, 800, 480, 640, 480, 80, 0,
         {0, 0, 320, 240}, {80, 0, 640, 480}, {0, 0, 320, 240}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run(Script(""));
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        Engine& e = run.engine;
        e.settings.movie_backend = c.backend;
        e.display.full_screen_scaling = c.scaling;
        e.display.client_width = c.client_width;
        e.display.client_height = c.client_height;
        e.display.scaled_width = c.scaled_width;
        e.display.scaled_height = c.scaled_height;
        e.display.picture_offset_x = c.offset_x;
        e.display.picture_offset_y = c.offset_y;
        MovieOf(e).rect = c.movie;
        EXPECT_EQ(Show(MovieScreenRect(e)), Show(c.screen)) << "on the screen";
        EXPECT_EQ(Show(MoviePictureRect(e)), Show(c.picture)) << "in the picture";
    }
}

// The expected numbers follow the order of selectors and are read from answers, the global at
// 1000. A file resets the rectangle to the full 320 by 240 and loses the earlier x=5 and height=7,
// while width=100 in the same command still applies. += and -= start from 0, *= doubles 320 to
// 640, and /=0 leaves the height. Volume starts at 256, MOVIE_CLOSE puts it back, and control=2
// does not start playing.
TEST(MovieTest, StateAndQueryAnswers) {
    struct Case {
        const char* name;
        std::string commands;
        std::vector<int64_t> expected; // playing, x, y, width, height, volume
    } cases[] = {
        {"a file alone sets the full rectangle and does not play",
         "MOVIE file=\"m.mpg\"",
         {0, 0, 0, 320, 240, 256}},
        {"width given, height reset",
         "MOVIE x=5 height=7\nMOVIE file=\"m.mpg\" width=100",
         {0, 0, 0, 100, 240, 256}},
        {"an addition moves x", "MOVIE x=10\nMOVIE x+=5 y-=3", {0, 15, -3, 320, 240, 256}},
        {"multiply and divide by zero", "MOVIE width*=2 height/=0", {0, 0, 0, 640, 240, 256}},
        {"close restores the volume",
         "MOVIE file=\"m.mpg\" volume=100\nMOVIE_CLOSE",
         {0, 0, 0, 320, 240, 256}},
        {"volume kept", "MOVIE volume=100", {0, 0, 0, 320, 240, 100}},
        {"play", "MOVIE file=\"m.mpg\" control=1", {1, 0, 0, 320, 240, 256}},
        {"stop", "MOVIE file=\"m.mpg\" control=1\nMOVIE control=0", {0, 0, 0, 320, 240, 256}},
        {"control 2 does nothing", "MOVIE file=\"m.mpg\" control=2", {0, 0, 0, 320, 240, 256}},
    };
    const std::vector<uint8_t> movie = SolidMovie({kRed}, 50, 64, 48);
    const char* selectors[] = {"playing", "x", "y", "width", "height", "volume"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string queries;
        for (int i = 0; i < 6; ++i) {
            queries += std::string("MOVIE_QUERY ") + selectors[i] + "=1 target=answers[" +
                       std::to_string(i) + "]\n";
        }
        GameRun run(Script(c.commands + "\n" + queries, "global int answers[6]\n"));
        run.folder.Write("m.mpg", movie);
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(2);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(run.Integer(1000, i), c.expected[static_cast<std::size_t>(i)])
                << selectors[i];
        }
    }
}

// The input presses and releases the left button at 10 and 11, between the checks at 9 and 13
// frames. The two-second movie has ended by the second check only when movie_skip is 1 at that
// time, and the playback object goes together with the flag.
TEST(MovieTest, AdvanceInputSkipsOnlyWhenAllowed) {
    struct Case {
        const char* name;
        std::string settings;
        int64_t playing_after_click;
    } cases[] = {
        {"off at first: the click is ignored", "", 1},
        {"movie_skip=1: the click ends it", "ENGINE_SETTINGS movie_skip=1\n", 0},
        {"movie_skip=0 again", "ENGINE_SETTINGS movie_skip=1\nENGINE_SETTINGS movie_skip=0\n", 1},
    };
    const std::vector<uint8_t> movie = SolidMovie({kRed}, 50, 64, 48); // 2 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run(Script(c.settings + "MOVIE file=\"m.mpg\" control=1\nloop\n"
                                        "    MOVIE_QUERY playing=1 target=playing\n"
                                        "    WAIT frames=1\nend",
                           "global int playing = 1\n"),
                    "10 button down left\n11 button up left\n");
        run.folder.Write("m.mpg", movie);
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(9);
        EXPECT_EQ(run.Integer(1000), 1) << "before the click";
        run.Frames(4);
        EXPECT_EQ(run.Integer(1000), c.playing_after_click);
        EXPECT_EQ(run.engine.movie->playback != nullptr, c.playing_after_click == 1);
    }
}

// The script asks for "Movies/Probe.MPG" while the file is written as "movies/probe.mpg", so this
// lookup is case-blind too. After the four-byte pack start, the fifth byte decides between 1, 2
// and 255, as the cases show. Fewer than five bytes, or any other start, gives 255, and a missing
// file gives 0.
TEST(MovieTest, MpegTypeOfFilesInTheDataFolder) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes; // empty: no file
        int64_t expected;
    } cases[] = {
        {"MPEG-2 program stream", {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00}, 2},
        {"MPEG-1 program stream", {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00}, 1},
        {"0x7F is MPEG-2", {0x00, 0x00, 0x01, 0xBA, 0x7F}, 2},
        {"0x80 is neither", {0x00, 0x00, 0x01, 0xBA, 0x80}, 255},
        {"a text file", {'h', 'e', 'l', 'l', 'o', '\n'}, 255},
        {"four bytes only", {0x00, 0x00, 0x01, 0xBA}, 255},
        {"no such file", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run(Script("MOVIE_QUERY mpeg_file=\"Movies/Probe.MPG\" target=answer",
                           "global int answer = -1\n"));
        if (!c.bytes.empty()) {
            run.folder.Write("movies/probe.mpg", c.bytes);
        }
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(1);
        EXPECT_EQ(run.Integer(1000), c.expected);
    }
    // A movie made here is an MPEG-1 program stream.
    const std::vector<uint8_t> movie = SolidMovie({kRed}, 2, 32, 32);
    EXPECT_EQ(MpegTypeOf(movie.data(), movie.size()), 1);
}

// after = 1 runs only if the game goes on past the command. The fatal cases halt with 104060, both
// for a missing file and for a folder. The others report their code and continue with no movie
// playing.
TEST(MovieTest, FailureTable) {
    struct Case {
        const char* name;
        std::string commands;
        uint32_t code;
        bool fatal;
    } cases[] = {
        {"missing file", "MOVIE file=\"none.mpg\"", 104060, true},
        {"play without a file", "MOVIE control=1", 101510, false},
        {"not a movie", "MOVIE file=\"text.mpg\" control=1", 101520, false},
        {"a folder is not a file", "MOVIE file=\"sub\"", 104060, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run(Script(c.commands + "\nafter = 1", "global int after = 0\n"));
        run.folder.Write("text.mpg", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
        run.folder.Write("sub/x.txt", {'x'});
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(3);
        EXPECT_EQ(run.engine.errors.last_code, c.code);
        EXPECT_EQ(run.engine.state.halt.load(), c.fatal);
        if (!c.fatal) {
            EXPECT_EQ(run.Integer(1000), 1) << "the game went on";
            EXPECT_FALSE(run.engine.movie->playing);
        }
    }
}

// Damaged movie files: each is refused with 101520 or plays and ends; never a crash or a hang.
TEST(MovieTest, DamagedFilesEndOrAreRefused) {
    // flipped XORs 0x5A into every 97th byte from offset 200, so the first 200 bytes stay intact.
    // resized appends a second movie with a different picture size. noise comes from a linear
    // congruential generator seeded with 7, taking the top byte of each step, so it is the same in
    // every run.
    const std::vector<uint8_t> good = SolidMovie({kRed, kGreen}, 10, 96, 64, 8000);
    const std::vector<uint8_t> other = SolidMovie({kBlue}, 10, 160, 96, 8000);
    std::vector<uint8_t> flipped = good;
    for (std::size_t i = 200; i < flipped.size(); i += 97) {
        flipped[i] ^= 0x5A;
    }
    std::vector<uint8_t> resized = good; // the picture size changes in the middle
    resized.insert(resized.end(), other.begin(), other.end());
    std::vector<uint8_t> noise(20000);
    uint32_t state = 7;
    for (uint8_t& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"zero length", {}},
        {"pack header only", {0x00, 0x00, 0x01, 0xBA, 0x21}},
        {"cut to a third", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 3)},
        {"cut to 2000 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 2000)},
        {"bytes flipped throughout", flipped},
        {"resolution changes mid-stream", resized},
        {"noise", noise},
    };
    // 150 frames are about 2.5 seconds, far longer than the 0.8-second good movie (20 frames at 25
    // per second). Every case must end with no halt and the flag at 0, and only 0 or 101520 may be
    // the last error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundGame game(PlayingScript(""));
        game.Write("m.mpg", c.bytes);
        ASSERT_TRUE(game.run.compiled) << game.run.errors;
        ASSERT_TRUE(game.Start());
        game.Frames(150);
        EXPECT_FALSE(game.run.engine.state.halt.load());
        EXPECT_FALSE(game.run.engine.movie->playing) << "still playing after 2.5 s";
        EXPECT_EQ(game.Integer(1000), 0);
        const uint32_t code = game.run.engine.errors.last_code;
        EXPECT_TRUE(code == 0 || code == 101520) << code;
    }
}

// Samples are interleaved stereo, so frame f starts at sample 2f. The window stops at the end of
// samples, and an empty window gives 0.
double Rms(const std::vector<int16_t>& samples, std::size_t first_frame, std::size_t frames) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = first_frame * 2; i < (first_frame + frames) * 2 && i < samples.size();
         ++i, ++n) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return n != 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST(MovieTest, SoundPlaysAtTheMovieVolumeAndStopsAtClose) {
    const std::vector<uint8_t> movie = SolidMovie({kRed}, 50, 64, 48, 12000); // 2 s
    struct Case {
        const char* name;
        std::string arguments;
        // The level goes with the square of volume over 256: 128 gives (128/256)^2 = 0.25 of the
        // full RMS.
        double gain; // against volume 256
    } cases[] = {
        {"full volume", "", 1.0},
        {"volume 128 is a quarter", "volume=128", 0.25},
        {"volume 0 is silent", "volume=0", 0.0},
    };
    double full_rms = 0;
    std::vector<int16_t> first_output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The movie plays while the script waits 60 frames and then closes it.
        SoundGame game(PlayingScript(c.arguments, "WAIT frames=60\nMOVIE_CLOSE\n"));
        game.Write("m.mpg", movie);
        ASSERT_TRUE(game.run.compiled) << game.run.errors;
        ASSERT_TRUE(game.Start());
        game.Frames(120);
        const std::vector<int16_t>& out = game.Output();
        ASSERT_GT(out.size(), 48000u * 2);
        // Half a second in, a quarter of a second of tone; the close came after 60 frames (about
        // one second): silence from 1.2 s on.
        const double during = Rms(out, 24000, 12000);
        // out.size() / 2 is the number of stereo frames, so this window runs from 1.2 s (frame
        // 57600) to the end.
        const double after = Rms(out, 57600, out.size() / 2 - 57600);
        // The full-volume case comes first and sets full_rms and first_output for the later cases
        // and the repeat run. A sine's RMS is its peak over √2, about 8485 for 12000, and at least
        // 80% of that is required.
        if (c.gain == 1.0) {
            full_rms = during;
            first_output = out;
            EXPECT_GT(during, 12000 / std::sqrt(2.0) * 0.8);
        } else {
            EXPECT_NEAR(during, full_rms * c.gain, full_rms * 0.03 + 1.0);
        }
        EXPECT_EQ(after, 0.0) << "sound after MOVIE_CLOSE";
        EXPECT_FALSE(game.run.engine.movie->playback);
    }
    // A second run gives the same samples.
    SoundGame again(PlayingScript("", "WAIT frames=60\nMOVIE_CLOSE\n"));
    again.Write("m.mpg", movie);
    ASSERT_TRUE(again.Start());
    again.Frames(120);
    // The repeat uses the full-volume script and must reproduce first_output sample for sample.
    EXPECT_TRUE(again.Output() == first_output) << "two runs differ";
}

} // namespace
} // namespace vx
