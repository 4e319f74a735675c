// Tests for the decoder dispatch by file type.
#include <gtest/gtest.h>

#include "storage/image_bmp.h"
#include "storage/image_codec.h"
#include "support/image_builders.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// The same BMP bytes go to DecodeImage under each type code, so the error returned shows which
// decoder the code selected. Code 1 decodes as BMP; 2, 3 and 4 fail inside the PNG, JPEG and GIF
// readers; 7 is refused as PSD; and 5 and 0 load no image.
TEST(ImageCodecTest, TypeCodesChooseTheDecoder) {
    PixelBuffer source = test::MakePicture(2, 2, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(0xFF000000u | (x * 100) | (y * 100) << 8);
    });
    std::vector<uint8_t> bmp;
    EncodeBmp(source, bmp);
    struct Case {
        const char* name;
        uint8_t type;
        bool ok;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"BMP", 1, true, ErrorCode::Internal},
        {"BMP bytes read as PNG", 2, false, ErrorCode::FileReadFailed},
        {"BMP bytes read as JPEG", 3, false, ErrorCode::JpegDecodeFailed},
        {"BMP bytes read as GIF", 4, false, ErrorCode::GifDecodeFailed},
        {"PSD is always refused", 7, false, ErrorCode::PsdRefused},
        {"WAV is no image", 5, false, ErrorCode::ImageLoadFailed},
        {"unknown type", 0, false, ErrorCode::ImageLoadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture;
        const ImageStatus status = DecodeImage(c.type, bmp, picture);
        EXPECT_EQ(status.ok, c.ok) << status.detail;
        if (c.ok) {
            EXPECT_EQ(picture.width, 2);
        } else {
            EXPECT_EQ(status.code, c.expected) << status.detail;
        }
    }
}

// Writing into an existing folder stores the bytes unchanged, while a path through a missing
// subfolder returns IoFailure.
TEST(ImageCodecTest, WriteImageFileReportsFolderErrors) {
    test::TempFolder folder;
    const std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_EQ(WriteImageFile(folder.str() + "/a.bmp", bytes), Status::Ok);
    EXPECT_EQ(test::ReadHostFile(folder.str() + "/a.bmp"), bytes);
    EXPECT_EQ(WriteImageFile(folder.str() + "/missing/a.bmp", bytes), Status::IoFailure);
}

} // namespace
} // namespace vx
