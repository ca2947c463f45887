/*
 * Turns the technical values of sound, image, video and program records into the texts of the
 * file-information page. Each call assigns every output string, and a value marked -1 gives an
 * empty one, so no text from an earlier file survives. The video form is the image form for the
 * picture and the audio form for the sound track.
 */
#include "qiv/editor/window/filebase.h"

#include <cmath>

namespace qiv {

namespace {

std::string Number(int64_t value) { return value == -1 ? std::string() : std::to_string(value); }

// Rounded to the nearest whole number, halves to even.
int64_t RoundEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

}  // namespace

void GetAudioFileInfoAsString(const taudioclass &audio, std::string &frequency, std::string &channels,
                              std::string &bitrate)
{
  frequency = Number(audio.frequency);
  channels = Number(audio.channels);
  // Integer division truncates, so 128999 gives "128k".
  bitrate = audio.bitrate == -1 ? std::string() : std::to_string(audio.bitrate / 1000) + "k";
}

void GetImageFileInfoAsString(const timageclass &image, bool dpi, std::string &resolution,
                              std::string &bpp, std::string &density)
{
  resolution.clear();
  density.clear();
  if (image.xresolution != -1 && image.yresolution != -1)
    resolution = std::to_string(image.xresolution) + "x" + std::to_string(image.yresolution);
  bpp = Number(image.bpp);
  if (image.XDensity != -1.0 && image.YDensity != -1.0) {
    // Densities are held per inch; dividing by 2.54 gives dots per centimetre, so 254.0 gives 100
    // and 300.0 gives 118.
    const double divisor = dpi ? 1.0 : 2.54;
    density = std::to_string(RoundEven(image.XDensity / divisor)) + "x" +
              std::to_string(RoundEven(image.YDensity / divisor));
  }
}

void GetVideoFileInfoAsString(const tvideoclass &video, bool dpi, std::string &frequency,
                              std::string &channels, std::string &bitrate, std::string &resolution,
                              std::string &bpp, std::string &density)
{
  GetImageFileInfoAsString(video.image, dpi, resolution, bpp, density);
  GetAudioFileInfoAsString(video.audio, frequency, channels, bitrate);
}

void GetCodeFileInfoAsString(const tcodeclass &code, std::string &textsize, std::string &bsssize,
                             std::string &datasize, std::string &symbolflag, std::string &debugflag)
{
  textsize = Number(code.codesize);
  bsssize = Number(code.bsssize);
  datasize = Number(code.datasize);
  // A false flag gives an empty text, never "FALSE".
  symbolflag = code.symbolinfo ? "TRUE" : "";
  debugflag = code.lineinfo ? "TRUE" : "";
}

}  // namespace qiv
