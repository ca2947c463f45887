/*
 * Checks the page texts for audio, image and code records built with braces. It covers values that
 * are shown, the -1 markers that give empty texts, and densities per inch or per centimetre with
 * halves rounded to even.
 */
#include "qiv/editor/window/filebase.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(FileInfoTexts, AudioValuesAndAbsentOnes)
{
  std::string frequency, channels, bitrate;
  GetAudioFileInfoAsString({44100, 2, 128000, 0, {}}, frequency, channels, bitrate);
  EXPECT_EQ(frequency, "44100");
  EXPECT_EQ(channels, "2");
  EXPECT_EQ(bitrate, "128k");
  GetAudioFileInfoAsString({-1, -1, -1, -1, {}}, frequency, channels, bitrate);
  EXPECT_EQ(frequency + channels + bitrate, "");
}

TEST(FileInfoTexts, ImageDensityInInchesOrCentimetresRoundedHalfToEven)
{
  // Each case holds one image record and the dpi switch. 8.89 per inch is 3.5 per centimetre and
  // rounds to the even 4. A single -1 side empties either the resolution or the density.
  struct Case {
    timageclass image;
    bool dpi;
    const char *resolution, *bpp, *density;
  } cases[] = {
      {{640, 480, 24, 300.0, 300.0, {}}, true, "640x480", "24", "300x300"},
      {{640, 480, 24, 254.0, 127.0, {}}, false, "640x480", "24", "100x50"},
      // 6.35 dots per centimetre is 2.5 after the division: halves go to even.
      {{1, 1, -1, 6.35, 8.89, {}}, false, "1x1", "", "2x4"},
      {{-1, 480, -1, -1.0, 72.0, {}}, true, "", "", ""},
  };
  for (const Case &c : cases) {
    std::string resolution, bpp, density;
    GetImageFileInfoAsString(c.image, c.dpi, resolution, bpp, density);
    EXPECT_EQ(resolution, c.resolution);
    EXPECT_EQ(bpp, c.bpp);
    EXPECT_EQ(density, c.density);
  }
}

TEST(FileInfoTexts, CodeSizesAndFlags)
{
  std::string text, bss, data, symbols, debug;
  // By the expected texts, the record holds the data size second, the bss size third and the code
  // size fourth, and only the line-information flag is set.
  GetCodeFileInfoAsString({0, 512, -1, 4096, true, false}, text, bss, data, symbols, debug);
  EXPECT_EQ(text, "4096");
  EXPECT_EQ(bss, "");
  EXPECT_EQ(data, "512");
  EXPECT_EQ(symbols, "");
  EXPECT_EQ(debug, "TRUE");
}

}  // namespace
}  // namespace qiv
