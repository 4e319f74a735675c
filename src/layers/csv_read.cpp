// CSV_READ: a comma-separated text file into the elements of a text variable.
#include "layers/csv_read.h"

#include "core/engine.h"
#include "layers/csv_text.h"
#include "script/arguments.h"
#include "storage/pack_format.h"

namespace vx {

namespace {

constexpr uint8_t kCsvReadCode = 8;

// Argument ids.
constexpr int32_t kPath = 0;
constexpr int32_t kCount = 1; // only its presence counts
constexpr int32_t kRead = 2;  // only its presence counts
constexpr int32_t kTarget = 3;

// Stores every field into elements 0, 1, ... of the target's variable; fields beyond the
// variable's size are dropped silently. False after a reported error.
bool ReadFields(Engine& engine, const std::string& path, const ArgumentSlot* target) {
    LoadedFile file;
    if (LoadFile(engine, path, file, LoaderReport::Report) != Status::Ok) {
        return false;
    }
    if (target == nullptr) {
        return true; // nowhere to store: the load alone was asked for
    }
    bool stored = true;
    int64_t element = 0;
    ScanCsvFileFields(file.bytes, [&](std::string_view field) {
        if (stored) {
            stored =
                StoreText(engine, target->variable, element, CsvFieldText(field)) == Status::Ok;
        }
        ++element;
    });
    return stored;
}

bool CountFields(Engine& engine, const std::string& path, const ArgumentSlot* target) {
    LoadedFile file;
    if (LoadFile(engine, path, file, LoaderReport::Report) != Status::Ok) {
        return false;
    }
    if (target == nullptr) {
        return true;
    }
    return StoreInteger(engine, target->variable, target->element, CountCsvFields(file.bytes)) ==
           Status::Ok;
}

} // namespace

HandlerResult CmdCsvRead(Engine& engine) {
    if (FetchArguments(engine, kCsvReadCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // An absent path reads as the empty name, which no source holds.
    const std::string path = PackEntryName(args.Given(kPath) ? args.Of(kPath).Text() : "");
    const ArgumentSlot* target = args.Given(kTarget) ? &args.Of(kTarget) : nullptr;
    if (args.Given(kRead) && !ReadFields(engine, path, target)) {
        return HandlerResult::Failed;
    }
    if (args.Given(kCount) && !CountFields(engine, path, target)) {
        return HandlerResult::Failed;
    }
    return HandlerResult::Continue;
}

} // namespace vx
