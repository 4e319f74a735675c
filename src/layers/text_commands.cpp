// The text style commands.
#include "layers/text_commands.h"

#include <algorithm>

#include "core/engine.h"
#include "layers/layer_commands.h"
#include "layers/text_errors.h"
#include "layers/text_render.h"
#include "layers/text_system.h"
#include "script/arguments.h"

namespace vx {

namespace {

// The codes handed to FetchArguments for the two commands; kColourMax is the largest 24-bit value,
// the upper bound of both colours.
constexpr uint8_t kTextStyleCode = 21;
constexpr uint8_t kTextStyleGetCode = 22;
constexpr int32_t kColourMax = 16777215;

// Font number n (1 .. count) as an index into the font list; -1 after a reported error.
int32_t FontIndexOf(Engine& engine, int64_t number) {
    // Font numbers are 1-based. With 3 fonts, number 3 gives index 2, while 0 and 4 are reported,
    // each under its own error code.
    const auto count = static_cast<int64_t>(engine.text->fonts.size());
    if (number < 1) {
        ReportError(engine, ErrorCode::ArgumentNegative, Severity::Fatal, {number, int64_t{1}},
                    "font number " + std::to_string(number) + " is below 1");
        return -1;
    }
    if (number > count) {
        ReportError(engine, kFontNumberAboveCount, Severity::Fatal, {number, count},
                    "font number " + std::to_string(number) + " is above the " +
                        std::to_string(count) + " fonts");
        return -1;
    }
    return static_cast<int32_t>(number - 1);
}

// Changes the field only when argument id is given: RelativeUpdate gets the current value, the
// argument's assignment operator and integer, and the range lower..upper, and its result is stored
// as int32.
void Update(const CommandArgs& args, int32_t id, int32_t& field, int64_t lower, int64_t upper) {
    if (args.Given(id)) {
        const ArgumentSlot& slot = args.Of(id);
        field = static_cast<int32_t>(
            RelativeUpdate(field, slot.assign_operator, slot.integer, {lower, upper}));
    }
}

// The selector that decides TEXT_STYLE_GET: the first present in this order.
enum class StyleQuery {
    // None means no selector was given and Zero is selected by argument 12; both leave 0 as the
    // answer.
    None,
    Antialias,
    Colour1,
    Colour2,
    Pattern,
    Direction,
    Blend,
    Size,
    Height,
    Bold,
    FontCount,
    Zero,
    CharWidth,
    CharHeight,
    FaceName,
    ScriptFlag,
};

// Argument ids are checked in kOrder's sequence rather than in numeric order. Ids 11, 1 and 13
// count only when their value is 1, and 1 and 13 come last, so with arguments 1 = 1 and 3 both
// given the query is Colour1.
StyleQuery QueryOf(const CommandArgs& args) {
    struct Selector {
        int32_t id;
        bool needs_one; // counts only with the value 1
        StyleQuery query;
    };
    static constexpr Selector kOrder[] = {
        {2, false, StyleQuery::Antialias},   {3, false, StyleQuery::Colour1},
        {4, false, StyleQuery::Colour2},     {5, false, StyleQuery::Pattern},
        {6, false, StyleQuery::Direction},   {7, false, StyleQuery::Blend},
        {8, false, StyleQuery::Size},        {9, false, StyleQuery::Height},
        {10, false, StyleQuery::Bold},       {11, true, StyleQuery::FontCount},
        {12, false, StyleQuery::Zero},       {14, false, StyleQuery::CharWidth},
        {15, false, StyleQuery::CharHeight}, {1, true, StyleQuery::FaceName},
        {13, true, StyleQuery::ScriptFlag},
    };
    for (const Selector& selector : kOrder) {
        if (args.Given(selector.id) && (!selector.needs_one || args.Of(selector.id).integer == 1)) {
            return selector.query;
        }
    }
    return StyleQuery::None;
}

} // namespace

HandlerResult CmdTextStyle(Engine& engine) {
    if (FetchArguments(engine, kTextStyleCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    TextSystem& text = *engine.text;
    // The slot defaults to 0; it indexes the fixed array text.slots, so it is checked against
    // kTextSlotCount first.
    const int64_t slot_number = args.IntegerOr(0, 0);
    if (slot_number < 0 || slot_number >= kTextSlotCount) {
        // The slots are a fixed table: a number outside it would change unrelated memory.
        ReportError(engine, ErrorCode::ArgumentOutOfRange, Severity::Fatal, {slot_number},
                    "text style slot " + std::to_string(slot_number) + " is not 0 .. 7");
        return HandlerResult::Failed;
    }
    // The chosen slot is current only while the command runs; it is set back to 0 on the font
    // error and at the end.
    text.current_slot = static_cast<int32_t>(slot_number);
    TextStyle& style = text.slots[static_cast<std::size_t>(slot_number)];
    HandlerResult result = HandlerResult::Continue;
    if (args.Given(1)) {
        const int32_t font = FontIndexOf(engine, args.Of(1).integer);
        if (font < 0) {
            text.current_slot = 0;
            return HandlerResult::Failed;
        }
        style.font = font;
    }
    // Selecting by name runs after selecting by number, so a matching name wins when both are
    // given; an unknown name leaves the font unchanged without a report.
    if (args.Given(2)) {
        const std::string_view name = args.Of(2).Text();
        const auto found = std::find_if(text.fonts.begin(), text.fonts.end(),
                                        [&](const FontFace& face) { return face.name == name; });
        if (found != text.fonts.end()) {
            style.font = static_cast<int32_t>(found - text.fonts.begin());
        }
    }
    if (args.Given(3)) {
        // Only the low 8 bits are kept, for example 257 becomes 1.
        style.antialias = static_cast<int32_t>(args.Of(3).integer & 0xFF);
    }
    Update(args, 4, style.colour1, 0, kColourMax);
    Update(args, 5, style.colour2, 0, kColourMax);
    Update(args, 6, style.pattern, 0, 8);
    Update(args, 7, style.direction, 0, 8);
    Update(args, 8, style.blend, 0, 1);
    Update(args, 9, style.size, 0, kMaxGlyphSize);
    Update(args, 10, style.height, 0, kMaxGlyphSize);
    Update(args, 11, style.bold, 0, 1);
    // Only slot 0 is copied into the message style, which is what CmdTextStyleGet reads; changes
    // to other slots are not visible to it.
    if (slot_number == 0) {
        text.message.style = style;
    }
    text.current_slot = 0;
    return result;
}

HandlerResult CmdTextStyleGet(Engine& engine) {
    if (FetchArguments(engine, kTextStyleGetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    TextSystem& text = *engine.text;
    // Most answers come from the message style; the face-name and script-flag queries look up a
    // font instead.
    const TextStyle& style = text.message.style;
    int64_t number = 0;
    std::string face_name;
    bool is_text = false;
    switch (QueryOf(args)) {
    case StyleQuery::None:
    case StyleQuery::Zero:
        break;
    case StyleQuery::Antialias:
        number = style.antialias;
        break;
    case StyleQuery::Colour1:
        number = style.colour1;
        break;
    case StyleQuery::Colour2:
        number = style.colour2;
        break;
    case StyleQuery::Pattern:
        number = style.pattern;
        break;
    case StyleQuery::Direction:
        number = style.direction;
        break;
    case StyleQuery::Blend:
        number = style.blend;
        break;
    case StyleQuery::Size:
        number = style.size;
        break;
    case StyleQuery::Height:
        number = style.height;
        break;
    case StyleQuery::Bold:
        number = style.bold;
        break;
    case StyleQuery::FontCount:
        number = static_cast<int64_t>(text.fonts.size());
        break;
    case StyleQuery::CharWidth:
    case StyleQuery::CharHeight: {
        // Argument 17 is the sample text. Only its first character, as long as CharacterLength
        // says, is measured; an empty or missing sample leaves 0.
        const std::string_view sample = args.Given(17) ? args.Of(17).Text() : std::string_view();
        if (!sample.empty()) {
            const GlyphAdvance advance =
                RasterizeGlyph(engine, sample.substr(0, CharacterLength(sample, 0)), style.size,
                               style.height, style.bold != 0, style.antialias != 0);
            // QueryOf is evaluated again here to tell the width query from the height query, since
            // both share this case.
            number = QueryOf(args) == StyleQuery::CharWidth ? advance.width : advance.height;
        }
        break;
    }
    case StyleQuery::FaceName:
    case StyleQuery::ScriptFlag: {
        // Argument 0 picks the font by 1-based number; without it the font of slot 0 is used,
        // shifted by one to match that numbering.
        const int64_t font_number = args.IntegerOr(0, int64_t{text.slots[0].font} + 1);
        const int32_t index = FontIndexOf(engine, font_number);
        if (index < 0) {
            return HandlerResult::Failed;
        }
        const FontFace& face = text.fonts[static_cast<std::size_t>(index)];
        if (QueryOf(args) == StyleQuery::FaceName) {
            face_name = face.name;
            is_text = true;
        } else {
            number = face.script_flag;
        }
        break;
    }
    }
    // With the halt flag set, the command fails before anything is stored.
    if (engine.state.halt) {
        return HandlerResult::Failed;
    }
    // Argument 18 is the target variable. A face name is stored as text and every other answer as
    // an integer; without a target the query has no effect.
    if (!args.Given(18)) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(18);
    const Status stored = is_text ? StoreText(engine, target.variable, target.element, face_name)
                                  : StoreInteger(engine, target.variable, target.element, number);
    return stored == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

} // namespace vx
