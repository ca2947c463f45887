// The MPEG audio (MP3) driver: identifies MPEG-1, -2 and -2.5 audio streams
// of layers I to III by walking their frame headers, and describes them. It
// is no member of a family: the identification chain calls it directly.
// Metadata comes from the ID3 driver.
#pragma once

#include <cstdint>
#include <string>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filelib/files/mp3utils.h"

namespace qiv {

// Consecutive frames that make a stream MP3: after a tag, and without one.
constexpr int MIN_COUNT_VALIDATION = 24;
constexpr int NORMAL_COUNT_VALIDATION = 256;

// True when the stream, from its current position, holds a first frame
// within MaxRange bytes followed by at least validation_count frames that
// continue it (CompareFrameHeader), ending at the end of the stream, at a
// tag ("APE", "LYR" or "TAG") or, with idonly, once validation_count frames
// were counted. FirstFrameHeader is the first frame; AverageBitRate the
// running mean of the bitrates (bits per second), VBR whether they differ;
// without idonly, seconds is the duration (whole seconds). code is 0, or -1
// for a stream whose walk ended in something that is no frame.
[[nodiscard]] bool IdentifyMP3(TStream &InStream, TMP3Header &FirstFrameHeader, uint32_t &AverageBitRate, bool &VBR,
                               uint32_t &seconds, bool idonly, int &code, int validation_count);

// The format description: "Variable bitrate" or "Constant bitrate", the
// channel mode, the version and the layer, then "audio file".
std::string MP3Description(const TMP3Header &Header, bool VBR);

tdhandle mp3_open(const std::string &fname, int fmode);
int mp3_close(tdhandle fdh);
int mp3_getinfo(tdhandle fdh, tfileinfo &info);
int mp3_getmetadata(tdhandle fdh, tmetadata &metadata);
// Fills the format, the description and the audio class block also with
// idonly; the bitrate and the duration only on a full read.
int mp3_readinfo(tdhandle fdh, bool idonly);

}  // namespace qiv
