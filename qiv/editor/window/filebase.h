// The technical values of an image, sound, video or program as the texts the
// file-information page shows; an absent value (-1) gives an empty text.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Frequency and channels in decimal; the bitrate in kbit/s with "k" (128000
// gives "128k").
void GetAudioFileInfoAsString(const taudioclass &audio, std::string &frequency, std::string &channels,
                              std::string &bitrate);

// "640x480", bits per pixel, and the densities "300x300" in dots per inch
// with dpi, else in dots per centimetre (rounded half to even).
void GetImageFileInfoAsString(const timageclass &image, bool dpi, std::string &resolution,
                              std::string &bpp, std::string &density);

// The image texts of the picture and the audio texts of the sound track.
void GetVideoFileInfoAsString(const tvideoclass &video, bool dpi, std::string &frequency,
                              std::string &channels, std::string &bitrate, std::string &resolution,
                              std::string &bpp, std::string &density);

// Code, bss and data sizes in decimal; the flags "TRUE" when set.
void GetCodeFileInfoAsString(const tcodeclass &code, std::string &textsize, std::string &bsssize,
                             std::string &datasize, std::string &symbolflag, std::string &debugflag);

}  // namespace qiv
