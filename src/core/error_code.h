// The six-digit error numbers the engine reports; the first three digits group the area.
#pragma once

#include <cstdint>

namespace vx {

// Named noun first, then the condition. Numbers are part of every game's error-text file.
enum class ErrorCode : uint32_t {
    LibraryNotice = 100000,
    OutOfMemory = 100010,
    ImageLoadFailed = 100030,
    BmpTypeInvalid = 100070,        // not a "BM" file
    BmpPixelOffsetInvalid = 100080, // pixel-data offset below 11
    BmpCompressed = 100090,         // compressed rows, which the reader does not expand
    ImageSizeInvalid = 100091,      // width or height above 8192 (or not positive)
    BmpTopDown = 100092,            // negative height
    PngSetupFailed = 100200,
    JpegDecodeFailed = 100210,
    GifDecodeFailed = 100215,
    PsdRefused = 100220,
    PathComponentMissing = 100230,
    LayerOrderKeyMissing = 100240, // a leaf layer created without an order key
    NodeNameInvalid = 100242,
    LayerSizeIncomplete = 100243,  // only one of width and height for a leaf layer
    LayerSizeWithoutFile = 100244, // width or height for a leaf layer without a file
    MenuNodeTextMissing = 100260,  // a menu node created without a text
    LayerDrawFailed = 100310,
    ArgumentOutOfRange = 101000,
    ArgumentNegative = 101010,
    ColourOutOfRange = 101020,
    ColourNegative = 101030,
    VariableTooLarge = 101100,
    VariableEmpty = 101110,
    VariableTypeMismatch = 101140,
    SystemVariableReadOnly = 101150,
    ArgumentAboveThree = 101210,
    ArgumentBelowZero = 101220,
    LayerSourceMissing = 101230,   // an image layer created without a file or source layer
    FontNumberAboveCount = 101240, // a text style naming a font past the font list
    LayerNotFound = 101250,
    GroupImageRefused = 101280, // a file or source layer given for a group path
    SwapRectangleRefused = 101281,
    RotationRectangleRefused = 101282,
    MosaicRectangleRefused = 101283,
    NoiseRectangleRefused = 101284,
    DestinationIsGroup = 101291, // an image edit destination names a group
    SoundGroupWithFile = 101292, // a sound file given for a group
    ThreadNameInvalid = 101293,
    LayerPointMissing = 101295, // a layer point query without both coordinates
    CopyDestinationMissing = 101296,
    SwapDestinationMissing = 101297,
    EditDestinationMissing = 101298, // a paste, extraction or hand-over without destination 1
    BlockWithoutOpening = 101300,
    WindowSettingRefused = 101310, // Z order 3 or a close mode above 2 for the main window
    WindowTitleMissing = 101320,   // opening a window without a title
    MainWindowHideRefused = 101330,
    ThreadNotFound = 101400,
    ThreadMainEnd = 101420,
    TextFirstCharEmpty = 101450,
    NestingTooDeep = 101600,
    FileReadFailed = 104010,
    FileOutOfMemory = 104030,
    FileMissing = 104060,
    PackEntryDamaged = 104100,
    FolderCountTooLarge = 104110,
    FolderTooDeep = 104111,
    PackVersionMismatch = 104120,
    PackCountTooLarge = 104130,
    PackEntryCountTooLarge = 104140,
    PackEntryDuplicate = 104150,
    MessageBufferFull = 102000,   // message text or operations past their buffer
    MessageValueTooLong = 102030, // a message value above 1024 bytes
    FontCreateFailed = 102040,
    SaveFileOpenFailed = 102100,
    SaveSlotNoRecord = 102110,
    SaveTypeMismatch = 102120,
    ThreadStateScriptUnknown = 102130,
    SaveFileWriteFailed = 102140,
    SaveFileNameHasFolder = 102150,
    SaveFileNameTooLong = 102160,
    SaveSlotFilled = 102170,
    ScriptVersionMismatch = 105000,
    DisplayModeChangeFailed = 105210,
    DisplayModeRestoreFailed = 105220,
    ExpandOutOfMemory = 106010,
    ArrayIndexOutOfRange = 107010,
    VariableSlotMissing = 108010,
    SaveFileNotRecognised = 108030,
    SaveFileVersionWrong = 108040,
    SavedPictureIntoVariable = 108050,
    SavedVariableTooLong = 108070,
    SavedDimensionCountMismatch = 108080,
    SavedDimensionSizeMismatch = 108090,
    SavedVariableIntoLayer = 108100,
    SavedLayerLayoutWrong = 108110,
    LoopEndWithoutLoop = 108120,
    LabelNotFound = 108180,
    ConversionTypesInvalid = 108200,
    TextNotNumber = 108210,
    TextOperationOnNumber = 108220,
    SoundDeviceFailed = 110010,
    SoundQueueFull = 110200, // the sound request ring has no free slot
    ExtractStartBeyondEnd = 120010,
    ExtractRunsPastEnd = 120020,
    DeleteStartBeyondEnd = 120110,
    DeleteRunsPastEnd = 120120,
    ExpressionTypesMixed = 160010,
    Internal = 900000,
    LayerOperationFailed = 900010,
    NodeNameBufferMissing = 900020,
    ExpressionOpcodeInvalid = 900030,
    ExpandBufferTooSmall = 900040,
    CommandUnbound = 900050,
    VariableNumberOutOfRange = 900070,
    ConfigTitleTooLong = 901000,
    ConfigValueOutOfRange = 901020,
    ScriptNumberOutOfRange = 901030,
    PackOpenFailed = 901040,
};

// Whether a report stops the engine (sets HaltFlag) or only warns.
enum class Severity : uint8_t {
    Warning = 0,
    Fatal = 1,
};

} // namespace vx
