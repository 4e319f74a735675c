// The GPU renderer's hand-over with the software renderer, through a recording GPU service:
// start-up choices and messages, uploads of the changed rows, presenting, rebuild requests,
// the permanent fallback and the movie hook.
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/full_screen.h"
#include "display/gpu_presenter.h"
#include "display/renderer_state.h"
#include "display/window_events.h"
#include "layers/layer_tree.h"
#include "platform/headless/headless_platform.h"
#include "support/game_folder.h"
#include "support/script_project.h"

namespace vx {
namespace {

using platform::headless::HeadlessPlatform;

// Expected in the host's message texts when a start failure or a failed rebuild moves drawing to
// the software renderer; upload, draw and present failures fall back without it.
constexpr const char* kFallbackMessage = "GPU描画が出来ませんでした。CPU描画に移行します。";
// Expected only for GpuStartResult::ShaderFailed, and ahead of kFallbackMessage, so that case's
// expected list holds both in this order.
constexpr const char* kShaderMessage = "[エラー] Shader Init Error.";

// The row range of one Upload call, both ends inclusive: a whole 480-row picture records {0, 479},
// and a 64-row band at row 100 records {100, 163}.
struct UploadedRows {
    int32_t first_row;
    int32_t last_row;
    friend bool operator==(const UploadedRows&, const UploadedRows&) = default;
};

// Records what the engine asks; each step can be made to fail.
class RecordingGpu final : public GpuRenderer {
public:
    // Keeps the last setup so tests can read its effect, texture size and vertical sync, and
    // answers with start_result, which a test sets to make start-up fail.
    GpuStartResult Initialise(const GpuSetup& s) override {
        ++initialise_count;
        setup = s;
        return start_result;
    }
    // Records only the row range and the picture width, never the pixels; with fail_upload set,
    // every later call reports IoFailure.
    Status Upload(const PixelBuffer& picture, int32_t first_row, int32_t last_row) override {
        uploads.push_back({first_row, last_row});
        uploaded_width = picture.width;
        return fail_upload ? Status::IoFailure : Status::Ok;
    }
    // Keeps the view so tests can check its client width, quad and picture height.
    Status Draw(const GpuView& view) override {
        ++draw_count;
        last_view = view;
        return fail_draw ? Status::IoFailure : Status::Ok;
    }
    // Always succeeds; its count shows how often a hidden main window was cleared.
    Status DrawBlack() override {
        ++black_count;
        return Status::Ok;
    }
    Status Present() override {
        ++present_count;
        return fail_present ? Status::IoFailure : Status::Ok;
    }
    // A one-shot signal: setting repaint to true yields true once and then false, so it causes
    // exactly one extra draw and present.
    bool NeedsRepaint() override { return std::exchange(repaint, false); }
    Status Rebuild() override {
        ++rebuild_count;
        return fail_rebuild ? Status::IoFailure : Status::Ok;
    }
    // Counted so tests can check that a fallback or a shutdown releases the service exactly once.
    void Release() override { ++release_count; }
    std::string Detail() const override { return "recording"; }

    GpuStartResult start_result = GpuStartResult::Ok;
    // Failure switches: each makes its call return IoFailure from then on, because nothing here
    // resets them.
    bool fail_upload = false;
    bool fail_draw = false;
    bool fail_present = false;
    bool fail_rebuild = false;
    bool repaint = false;
    GpuSetup setup;
    GpuView last_view;
    // One entry per Upload call, in call order.
    std::vector<UploadedRows> uploads;
    int32_t uploaded_width = 0;
    int initialise_count = 0;
    int draw_count = 0;
    int black_count = 0;
    int present_count = 0;
    int rebuild_count = 0;
    int release_count = 0;
};

// vxcfg.dat with word 8 (drawing mode as stored: 0 -> 3, 1 -> 2, 2 -> 1, 3 -> 0) and word 11
// (vertical sync).
void WriteDrawingMode(const test::TempFolder& folder, uint32_t stored, bool vertical_sync) {
    // 32 words of 4 bytes, all zero; only the first byte of word 8 and of word 11 is written, so a
    // stored mode above 255 would be cut to its low byte.
    std::vector<uint8_t> bytes(32 * 4, 0);
    bytes[8 * 4] = static_cast<uint8_t>(stored);
    bytes[11 * 4] = vertical_sync ? 1 : 0;
    std::ofstream(folder.str() + "/vxcfg.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct HarnessOptions {
    int32_t width = 640;
    int32_t height = 480;
    int stored_drawing_mode = -1; // -1: no settings file
    RendererChoice choice = RendererChoice::Settings;
    // False leaves platform.gpu unset, so start-up finds no GPU service at all.
    bool with_gpu = true;
    bool vertical_sync = false;
};

// A started headless engine whose platform offers the recording GPU service.
struct GpuHarness {
    // The game folder, the settings file, the GPU pointer and the renderer choice are all set
    // before RunStartup, because start-up reads them and the tests check what it chose.
    explicit GpuHarness(HarnessOptions setup = {}) : engine(host.platform) {
        host.desktop.quiet = true;
        if (setup.with_gpu) {
            host.platform.gpu = &gpu;
        }
        EngineConfig config = test::SmallGameConfig();
        config.game_width = setup.width;
        config.game_height = setup.height;
        config.resizable = true;
        test::WriteIdleGame(folder, config);
        if (setup.stored_drawing_mode >= 0) {
            WriteDrawingMode(folder, static_cast<uint32_t>(setup.stored_drawing_mode),
                             setup.vertical_sync);
        }
        // Both folders end in "/", so file names are appended to them directly.
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        engine.renderer->choice = setup.choice;
        // Kept rather than asserted here, so each test decides whether a failed start-up stops it.
        started = RunStartup(engine) == StepResult::Continue;
    }
    ~GpuHarness() { Shutdown(engine); }

    // Drains queued host events before polling input and running the frame step, so window changes
    // from events are seen in the same frame.
    void Frame() {
        HostEvent event;
        while (host.presenter.PollEvent(event)) {
            HandleHostEvent(engine, event);
        }
        PollInput(engine);
        FrameStep(engine);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            Frame();
        }
    }
    // Goes straight to HandleHostEvent for window 0 without the host queue; a and b carry the
    // event's numbers, such as the command number or a new width and height.
    void Event(HostEventKind kind, int32_t a = 0, int32_t b = 0) {
        HandleHostEvent(engine, HostEvent{kind, 0, a, b, {}});
    }
    // A 64-row band of a child layer at row `top` changes.
    void ChangeBand(int32_t top) {
        // The first call creates the "W0/band" layer under the root with a picture as wide as
        // window 0's design width and 64 rows high; its creation changes the whole picture, and
        // later calls reuse it.
        if (band == nullptr) {
            band = CreateLayerNode(engine, engine.layers.tree.root, "W0/band", false, 1);
            LayerRecord* record = AttachNewRecord(*band);
            // ASSERT_TRUE inside this void helper leaves only ChangeBand, not the test.
            ASSERT_TRUE(
                AllocPixels(engine, record->picture, engine.windows[0].design_width, 64, nullptr));
        }
        LayerRecord* record = RecordOf(*band);
        record->y = top;
        // The pattern depends only on the index and top, so two calls with the same top write
        // identical bytes; the upload after the second call comes from InvalidateLayer, not from
        // new content.
        for (std::size_t i = 0; i < record->picture.bytes.size(); ++i) {
            record->picture.bytes[i] = static_cast<uint8_t>(i * 7 + top);
        }
        InvalidateLayer(*band);
    }
    // Presents of host window 0, which only the software renderer makes; while the GPU draws it
    // stays at 0.
    uint64_t SoftwarePresents() const { return host.presenter.Window(0).present_count; }

    test::TempFolder folder;
    HeadlessPlatform host;
    RecordingGpu gpu;
    Engine engine;
    bool started = false;
    NamedNode* band = nullptr;
};

// Sizes are the next power of two from 256 upward, capped at 4096: 257 gives 512, 600 gives 1024,
// and 8192 still gives 4096, which is why a 5000-wide picture cannot start on the GPU.
TEST(GpuPresenterTest, PictureTextureSizes) {
    struct Case {
        int32_t side;
        int32_t expected;
    };
    const Case cases[] = {{1, 256},     {256, 256},   {257, 512},   {600, 1024},  {800, 1024},
                          {1080, 2048}, {2048, 2048}, {2049, 4096}, {4096, 4096}, {8192, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        EXPECT_EQ(PictureTextureSize(c.side), c.expected);
    }
}

TEST(GpuPresenterTest, QuadWindowedAndForEachFit) {
    struct Case {
        const char* name;
        bool full_screen;
        bool maximized;
        int32_t fit;
        int32_t client_width;
        int32_t client_height;
        GpuQuad expected;
    };
    // An 800 x 600 picture in a 1024 x 1024 texture.
    const Case cases[] = {
        {"windowed at 1200 x 900", false, false, 0, 1200, 900, {0, 0, 1536, 1536, true}},
        {"windowed at its own size", false, false, 0, 800, 600, {0, 0, 1024, 1024, true}},
        {"centred 1:1", true, false, 0, 1280, 1024, {240, 212, 1264, 1236, true}},
        {"fit to width", true, false, 1, 1280, 1024, {0, 32, 1638.4, 1670.4, true}},
        {"fit to height", true, false, 2, 1280, 720, {160, 0, 1388.8, 1228.8, true}},
        {"stretched", true, false, 3, 1280, 720, {0, 0, 1638.4, 1228.8, true}},
        {"maximized fits like full screen",
         false,
         true,
         2,
         1920,
         1080,
         {240, 0, 2083.2, 1843.2, true}},
        {"unknown fit draws nothing", true, false, 7, 1280, 720, {0, 0, 0, 0, false}},
    };
    // Windowed, the scale is client over picture size: 1200 / 800 and 900 / 600 both give 1.5, so
    // the 1024 texture spans 1536; maximized uses the fit like full screen: 1080 / 600 = 1.8,
    // width 1440, left (1920 - 1440) / 2 = 240.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayState display;
        display.full_screen = c.full_screen;
        display.maximized = c.maximized;
        display.picture_fit = c.fit;
        // Client and scaled sizes are kept equal here, so each case has one target size.
        display.client_width = display.scaled_width = c.client_width;
        display.client_height = display.scaled_height = c.client_height;
        // The quad covers the whole scaled texture, so it reaches past the picture: fit to width
        // scales by 1280 / 800 = 1.6, the 600 rows become 960, top is (1024 - 960) / 2 = 32 and
        // right is 1024 * 1.6 = 1638.4.
        const GpuQuad quad = MainPictureQuad(display, 800, 600, 1024, 1024);
        EXPECT_EQ(quad.draw, c.expected.draw);
        // EXPECT_NEAR rather than EXPECT_EQ, because scaled edges such as 1638.4 are fractional.
        EXPECT_NEAR(quad.left, c.expected.left, 1e-9);
        EXPECT_NEAR(quad.top, c.expected.top, 1e-9);
        EXPECT_NEAR(quad.right, c.expected.right, 1e-9);
        EXPECT_NEAR(quad.bottom, c.expected.bottom, 1e-9);
    }
}

// Drawing modes 3 and 2 start the GPU with the bicubic and sharpened bilinear effects, mode 1
// stays in software; a Cpu choice forces mode 1 and a Gl choice turns stored software into mode 3
// but keeps a stored bilinear.
TEST(GpuPresenterTest, StartUpChoosesTheEffect) {
    struct Case {
        const char* name;
        int stored_mode;
        RendererChoice choice;
        int expected_initialise;
        GpuEffect expected_effect;
        int32_t expected_mode;
    };
    const Case cases[] = {
        {"no settings file: bicubic", -1, RendererChoice::Settings, 1, GpuEffect::Bicubic, 3},
        {"stored 1: sharpened bilinear", 1, RendererChoice::Settings, 1, GpuEffect::SharpBilinear,
         2},
        {"stored 2: software", 2, RendererChoice::Settings, 0, GpuEffect::Bicubic, 1},
        {"--renderer cpu over bicubic", 0, RendererChoice::Cpu, 0, GpuEffect::Bicubic, 1},
        {"--renderer gl over software", 3, RendererChoice::Gl, 1, GpuEffect::Bicubic, 3},
        {"--renderer gl keeps bilinear", 1, RendererChoice::Gl, 1, GpuEffect::SharpBilinear, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions setup;
        setup.stored_drawing_mode = c.stored_mode;
        setup.choice = c.choice;
        GpuHarness h(setup);
        ASSERT_TRUE(h.started);
        EXPECT_EQ(h.gpu.initialise_count, c.expected_initialise);
        // GPU drawing is on exactly when Initialise ran once.
        EXPECT_EQ(GpuDrawing(h.engine), c.expected_initialise == 1);
        EXPECT_EQ(h.engine.renderer->drawing_mode, c.expected_mode);
        // No choice here, GPU or software, shows a message box.
        EXPECT_EQ(h.host.desktop.message_box_count, 0);
        if (c.expected_initialise == 1) {
            EXPECT_EQ(h.gpu.setup.effect, c.expected_effect);
            // A 640 x 480 picture takes a 1024 x 512 texture: each side rounds up to its own power
            // of two.
            EXPECT_EQ(h.gpu.setup.texture_width, 1024);
            EXPECT_EQ(h.gpu.setup.texture_height, 512);
        }
    }
}

TEST(GpuPresenterTest, VerticalSyncComesFromTheSettingsFile) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        HarnessOptions setup;
        // Stored 0 starts the GPU in mode 3, so Initialise runs and its setup can be read.
        setup.stored_drawing_mode = 0;
        setup.vertical_sync = on;
        GpuHarness h(setup);
        ASSERT_EQ(h.gpu.initialise_count, 1);
        EXPECT_EQ(h.gpu.setup.vertical_sync, on);
    }
}

TEST(GpuPresenterTest, StartFailuresFallBackWithTheirMessages) {
    struct Case {
        const char* name;
        GpuStartResult result;
        int32_t width;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no context", GpuStartResult::CannotDraw, 640, {kFallbackMessage}},
        {"shader", GpuStartResult::ShaderFailed, 640, {kShaderMessage, kFallbackMessage}},
        {"picture wider than any texture", GpuStartResult::Ok, 5000, {kFallbackMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions setup;
        setup.width = c.width;
        setup.height = 200;
        GpuHarness h(setup);
        // Set after construction, so for the first two cases start-up has already succeeded with
        // the default Ok result.
        h.gpu.start_result = c.result;
        // Start-up ran before the result was set for the first two cases; start again.
        h.engine.renderer->fallen_back = false;
        // The 5000-wide case already fell back during start-up; clearing the flag and the texts
        // lets the checks below see only what this call does.
        h.host.desktop.message_texts.clear();
        StartGpuRenderer(h.engine);
        EXPECT_EQ(h.host.desktop.message_texts, c.messages);
        EXPECT_FALSE(GpuDrawing(h.engine));
        EXPECT_TRUE(h.engine.renderer->fallen_back);
        // Falling back turns smoothing on in the display state.
        EXPECT_TRUE(h.engine.display.smoothing);
        // Reset so any GPU draw in the frames below would show.
        h.gpu.draw_count = 0;
        h.Frames(3);
        EXPECT_EQ(h.gpu.draw_count, 0) << "the software renderer draws";
        EXPECT_GE(h.SoftwarePresents(), 1u);
    }
}

TEST(GpuPresenterTest, BackendWithoutGpuDrawsOnTheCpuSilently) {
    HarnessOptions setup;
    setup.with_gpu = false;
    GpuHarness h(setup);
    ASSERT_TRUE(h.started);
    EXPECT_FALSE(GpuDrawing(h.engine));
    EXPECT_EQ(h.host.desktop.message_box_count, 0);
    h.Frames(2);
    EXPECT_GE(h.SoftwarePresents(), 1u);
}

// The first frame uploads the whole picture; after that only frames with an invalidated layer
// upload its rows, and a frame presents only after drawing.
TEST(GpuPresenterTest, UploadsOnlyChangedRowsAndPresentsOnlyWhenNeeded) {
    GpuHarness h;
    ASSERT_TRUE(GpuDrawing(h.engine));
    h.Frame();
    ASSERT_EQ(h.gpu.uploads, (std::vector<UploadedRows>{{0, 479}})) << "the first frame is whole";
    EXPECT_EQ(h.gpu.uploaded_width, 640);
    EXPECT_EQ(h.gpu.draw_count, 1);
    EXPECT_EQ(h.gpu.present_count, 1);
    // While the GPU draws, the host's own presentation is never used.
    EXPECT_EQ(h.SoftwarePresents(), 0u) << "the host's own presentation stays idle";
    EXPECT_EQ(h.gpu.last_view.client_width, 640);
    // Windowed at its own size the scale is 1, so the quad's right edge is the 1024 texture width.
    EXPECT_EQ(h.gpu.last_view.quad.right, 1024.0);
    EXPECT_EQ(h.gpu.last_view.picture_height, 480);

    h.Frames(3);
    EXPECT_EQ(h.gpu.uploads.size(), 1u) << "unchanged frames upload nothing";
    EXPECT_EQ(h.gpu.present_count, 1) << "and present nothing";

    h.ChangeBand(100); // a new layer: the whole picture changes
    h.Frame();
    // The second change at the same place uploads only the band's rows, 100 through 100 + 64 - 1 =
    // 163.
    h.ChangeBand(100);
    h.Frame();
    ASSERT_EQ(h.gpu.uploads.size(), 3u);
    EXPECT_EQ(h.gpu.uploads[2], (UploadedRows{100, 163}));
    // One present for each of the three frames that uploaded.
    EXPECT_EQ(h.gpu.present_count, 3);

    h.gpu.repaint = true; // the window system lost the picture
    h.Frame();
    // A repaint draws and presents again without any upload.
    EXPECT_EQ(h.gpu.uploads.size(), 3u);
    EXPECT_EQ(h.gpu.draw_count, 4);
    EXPECT_EQ(h.gpu.present_count, 4);
}

TEST(GpuPresenterTest, FailuresMoveDrawingToTheCpuForGood) {
    struct Case {
        const char* name;
        // A pointer to a member, so each case switches on one failure flag in the same harness.
        bool RecordingGpu::*failure;
        bool expect_message;
    };
    const Case cases[] = {
        {"upload", &RecordingGpu::fail_upload, false},
        {"draw", &RecordingGpu::fail_draw, false},
        {"present", &RecordingGpu::fail_present, false},
        {"rebuild", &RecordingGpu::fail_rebuild, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuHarness h;
        h.Frame();
        h.gpu.*c.failure = true;
        // The size reset requests a rebuild for the next frame: the rebuild case fails there, the
        // other cases rebuild and then fail at their own step.
        h.Event(HostEventKind::WindowCommand, kWindowSizeResetCommand);
        // The change gives the frame something to upload, draw and present.
        h.ChangeBand(10);
        const uint64_t before = h.SoftwarePresents();
        h.Frame();
        EXPECT_FALSE(GpuDrawing(h.engine));
        EXPECT_TRUE(h.engine.renderer->fallen_back);
        EXPECT_EQ(h.gpu.release_count, 1);
        // The software renderer presents in the same frame that the GPU failed.
        EXPECT_EQ(h.SoftwarePresents(), before + 1) << "the software renderer shows it at once";
        // Only the failed rebuild shows the fallback message; the other failures fall back
        // silently.
        EXPECT_EQ(h.host.desktop.message_texts, c.expect_message
                                                    ? std::vector<std::string>{kFallbackMessage}
                                                    : std::vector<std::string>{});
        const int draws = h.gpu.draw_count;
        const int presents = h.gpu.present_count;
        h.ChangeBand(20);
        // Maximizing would normally request a rebuild, yet after the fallback the count stays at
        // one.
        h.Event(HostEventKind::Maximized);
        h.Frames(3);
        EXPECT_EQ(h.gpu.draw_count, draws) << "never tried again";
        EXPECT_EQ(h.gpu.present_count, presents);
        EXPECT_EQ(h.gpu.rebuild_count, 1) << "only the request before the failure";
    }
}

TEST(GpuPresenterTest, RebuildRequests) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        void (*act)(GpuHarness&);
        int expected_rebuilds;
    };
    const Case cases[] = {
        {"window-size reset",
         [](GpuHarness& h) { h.Event(HostEventKind::WindowCommand, kWindowSizeResetCommand); }, 1},
        {"other window command", [](GpuHarness& h) { h.Event(HostEventKind::WindowCommand, 40); },
         0},
        {"maximize", [](GpuHarness& h) { h.Event(HostEventKind::Maximized); }, 1},
        {"maximize and restore",
         [](GpuHarness& h) {
             h.Event(HostEventKind::Maximized);
             h.Event(HostEventKind::Restored);
         },
         1},
        {"user resize", [](GpuHarness& h) { h.Event(HostEventKind::Resized, 800, 600); }, 0},
        {"full screen", [](GpuHarness& h) { SetFullScreen(h.engine, true); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuHarness h;
        h.Frame();
        c.act(h);
        // Three frames follow, two with changes: a request must cause exactly one rebuild however
        // many frames come after it.
        h.ChangeBand(0);
        h.Frames(2);
        h.ChangeBand(0);
        h.Frame();
        // A maximize followed by a restore still gives one rebuild; a user resize and window
        // command 40 give none.
        EXPECT_EQ(h.gpu.rebuild_count, c.expected_rebuilds) << "requests are consumed once";
        EXPECT_TRUE(GpuDrawing(h.engine));
    }
}

// While a movie covers the picture, changed rows are still uploaded but nothing is drawn or
// presented, not even for a repaint.
TEST(GpuPresenterTest, MovieOverThePictureUploadsWithoutDrawing) {
    GpuHarness h;
    h.ChangeBand(200);
    // The band's creation makes this first frame whole, drawn and presented once.
    h.Frame();
    SetMovieOverPicture(h.engine, true);
    h.ChangeBand(200);
    h.gpu.repaint = true;
    h.Frames(2);
    EXPECT_EQ(h.gpu.uploads.back(), (UploadedRows{200, 263})) << "uploaded";
    EXPECT_EQ(h.gpu.draw_count, 1) << "not drawn";
    EXPECT_EQ(h.gpu.present_count, 1) << "not presented";
    SetMovieOverPicture(h.engine, false);
    h.Frame();
    // Once the movie is gone the whole picture is uploaded again, then drawn and presented.
    EXPECT_EQ(h.gpu.uploads.back(), (UploadedRows{0, 479})) << "the picture comes back whole";
    EXPECT_EQ(h.gpu.draw_count, 2);
    EXPECT_EQ(h.gpu.present_count, 2);
}

TEST(GpuPresenterTest, HiddenMainWindowIsClearedOnceAndReleasedAtShutdown) {
    auto h = std::make_unique<GpuHarness>();
    h->Frame();
    LayerRecord* root = RecordOf(*h->engine.windows[0].root_layer);
    // An invisible root clears the window with DrawBlack once and presents it, and the two later
    // frames do nothing.
    root->visible = 0;
    h->Frames(3);
    EXPECT_EQ(h->gpu.black_count, 1);
    EXPECT_EQ(h->gpu.present_count, 2);
    RecordingGpu& gpu = h->gpu;
    Shutdown(h->engine);
    // Shutdown releases the service once and turns GPU drawing off.
    EXPECT_EQ(gpu.release_count, 1);
    EXPECT_FALSE(GpuDrawing(h->engine));
}

} // namespace
} // namespace vx
