// Text drawing at size 24 with anti-aliasing, a page of 400 two-byte kanji:
//   FreeTypeFloor   the host's own cost: load and monochrome render at 4 x 24 = 96 pixels
//   DrawGlyphCold   DrawGlyph with the glyph cache emptied before the page
//   DrawGlyphWarm   DrawGlyph with every glyph cached: painting only (plain, and outlined
//                   with edge 2: nine stamps plus the face)
//   MessagePage     a whole page drawn by AdvanceMessage in one frame (instant), outlined
// Each reports the time per character ("per_char"); compare the rows of one run.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "layers/layer_tree.h"
#include "layers/message_text.h"
#include "layers/text_render.h"
#include "layers/text_system.h"
#include "platform/fonts/font_library.h"
#include "platform/headless/headless_platform.h"
#include "script/script_context.h"

namespace {

constexpr int32_t kSize = 24;
constexpr std::size_t kCharacters = 400;

// 400 kanji of the first level, in code page 932 order from 0x8940.
std::vector<std::string> Kanji() {
    std::vector<std::string> out;
    for (int lead = 0x89; out.size() < kCharacters; ++lead) {
        for (int trail = 0x40; trail <= 0xFC && out.size() < kCharacters; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            out.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    return out;
}

struct TextEngine {
    TextEngine() {
        host.desktop.quiet = true;
        host.platform.glyphs = &fonts;
        engine.windows[0].design_width = 1024;
        engine.windows[0].design_height = 768;
        engine.windows[0].status = 1;
        if (!vx::BuildLayerTree(engine)) {
            std::abort();
        }
        vx::InitTextSystem(engine);
        node = vx::CreateLayerNode(engine, engine.layers.tree.root, "W0/msg", false, 1);
        record = vx::AttachNewRecord(*node);
        if (!vx::AllocPixels(engine, record->picture, 800, 600, nullptr)) {
            std::abort();
        }
    }
    vx::platform::headless::HeadlessPlatform host;
    vx::platform::fonts::FontLibrary fonts;
    vx::Engine engine{host.platform};
    vx::NamedNode* node = nullptr;
    vx::LayerRecord* record = nullptr;
};

void PerCharacter(benchmark::State& state) {
    state.counters["per_char"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kCharacters),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FreeTypeFloor(benchmark::State& state) {
    TextEngine t;
    const std::vector<std::string> kanji = Kanji();
    const int32_t font = t.engine.text->slots[0].font;
    vx::GlyphBitmap bitmap;
    for (auto _ : state) {
        for (const std::string& character : kanji) {
            const vx::GlyphRequest request{font, 4 * kSize, false, character,
                                           vx::GlyphCellSize(4 * kSize)};
            benchmark::DoNotOptimize(t.fonts.RenderGlyph(request, bitmap));
        }
    }
    PerCharacter(state);
}

void DrawPage(vx::Engine& engine, const std::vector<std::string>& kanji, int64_t edge,
              vx::PixelBuffer& picture) {
    int64_t x = 0;
    int64_t y = 0;
    for (const std::string& character : kanji) {
        vx::GlyphDraw draw;
        draw.character = character;
        draw.size = kSize;
        draw.height = kSize;
        draw.blend = 1;
        draw.x = x;
        draw.y = y;
        if (edge > 0) {
            vx::GlyphDraw outline = draw;
            outline.colour1 = 0x102030;
            outline.edge = edge;
            vx::DrawGlyph(engine, outline, picture);
        }
        x += vx::DrawGlyph(engine, draw, picture);
        if (x + kSize + 4 > picture.width) {
            x = 0;
            y += kSize + 2;
        }
    }
}

void DrawGlyphCold(benchmark::State& state) {
    TextEngine t;
    const std::vector<std::string> kanji = Kanji();
    for (auto _ : state) {
        state.PauseTiming();
        t.engine.text->cache.Clear();
        state.ResumeTiming();
        DrawPage(t.engine, kanji, 0, t.record->picture);
    }
    PerCharacter(state);
}

void DrawGlyphWarm(benchmark::State& state) {
    TextEngine t;
    const std::vector<std::string> kanji = Kanji();
    const int64_t edge = state.range(0);
    DrawPage(t.engine, kanji, edge, t.record->picture);
    for (auto _ : state) {
        DrawPage(t.engine, kanji, edge, t.record->picture);
    }
    PerCharacter(state);
}

void MessagePage(benchmark::State& state) {
    TextEngine t;
    const std::vector<std::string> kanji = Kanji();
    std::string page;
    for (const std::string& character : kanji) {
        page += character;
    }
    vx::MessageRecord& message = t.engine.text->message;
    message.layer = t.node;
    message.style.size = kSize;
    message.style.height = kSize;
    message.style.blend = 1;
    message.outline_edge = 2;
    message.click_after = 0;
    vx::ScriptContext context;
    auto one_page = [&] {
        (void)vx::AppendMessageText(t.engine, page);
        (void)vx::AppendMessageEnd(t.engine);
        message.instant = true;
        context.waiting_for_advance = 1;
        vx::AdvanceMessage(t.engine, context);
        if (context.waiting_for_advance != 0 || message.text_position != 0) {
            state.SkipWithError("the page did not finish in one frame");
        }
    };
    one_page(); // the glyphs of the page are cached from here on
    for (auto _ : state) {
        one_page();
    }
    PerCharacter(state); // the time column is per page
}

BENCHMARK(FreeTypeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawGlyphCold)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawGlyphWarm)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(MessagePage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
