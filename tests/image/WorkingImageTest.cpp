// The working image and the built-in table.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "image/WorkingImage.h"

using namespace image;

TEST(WorkingImage, StartsZeroWithTheDefaultOffset)
{
    auto Image = std::make_unique<TImageState>();
    EXPECT_EQ(Image->AddressOffset, 0xF4000);
    EXPECT_EQ(Image->TxSize, 0xB000);
    for (uint8_t B : Image->WorkImage)
        ASSERT_EQ(B, 0);
}

TEST(WorkingImage, BuiltInTableHoldsTheFirmwareFileBytes)
{
    std::ifstream File(CORLITH_FIRMWARE_FILE, std::ios::binary);
    ASSERT_TRUE(File) << CORLITH_FIRMWARE_FILE;
    // The {} is an end-of-stream iterator, so the file is read to its end.
    const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), {});
    // The size has to match before the comparison, which runs over Bytes and reads as many from
    // BuiltInImage.
    ASSERT_EQ(Bytes.size(), size_t(ImageSize));
    EXPECT_TRUE(std::equal(Bytes.begin(), Bytes.end(), BuiltInImage));
}

TEST(WorkingImage, CopyReplacesTheImageAndLeavesTheReservedPart)
{
    auto Image = std::make_unique<TImageState>();
    // As after an S-record load: bytes in the image and in the reserved part.
    std::fill(std::begin(Image->WorkImage), std::end(Image->WorkImage), uint8_t(0xA5));
    // The fill covers the whole array, so a byte past ImageSize that still holds A5 shows that the
    // copy stopped at the image's end.
    CopyBuiltInImage(*Image);
    EXPECT_TRUE(std::equal(BuiltInImage, BuiltInImage + ImageSize, Image->WorkImage));
    for (int32_t I = ImageSize; I < WorkImageSize; ++I)
        ASSERT_EQ(Image->WorkImage[I], 0xA5) << I;
}
