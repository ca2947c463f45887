// The MPEG audio (MP3) driver: identifies MPEG-1, -2 and -2.5 audio streams
// of layers I to III by walking their frame headers, and describes them. It
// is no member of a family: the identification chain calls it directly.
// Metadata comes from the ID3 driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Writes the MP3 file of InMP3Stream (positioned at its start) to
// OutMP3Stream with a new ID3 version 2 tag (WriteID3Metadata) made from its
// old one and metadata, then the audio byte for byte from after the old tag
// to before a version 1 tag, which is dropped: its values fill the fields
// that neither metadata nor the old version 2 tag gives, and its comment
// becomes a comment frame where the old version 2 tag has none. False when the
// input holds no MPEG audio (a run of frames too short to identify a file by
// is audio when its frames fill the bytes between the tags exactly), when
// the new tag cannot be made from the old one, or when a stream fails. The
// input position is restored. fileinfo is not consulted.
[[nodiscard]] bool WriteMP3File(TStream &InMP3Stream, TStream &OutMP3Stream, const tmetadata &metadata,
                                const tfileinfo &fileinfo);

tdhandle mp3_open(const std::string &fname, int fmode);
// A handle opened for writing whose record holds a value (a field only
// marked deleted counts as none) rewrites its file (FileRewrite): a
// temporary file receives WriteMP3File's output and replaces the file as
// FileCreateBackup does (keeping the old file as ".ba1" with
// FILE_OPEN_FLAGS_WRITE_BACKUP). FILE_STATUS_UPDATE_DENIED, the file left as
// it was, when the bytes between its tags are not MPEG audio (neither a run
// of frames long enough to identify a file by nor frames that fill them
// exactly) or when the new file cannot be written whole;
// FILE_STATUS_ACCESS_DENIED when it cannot replace the old one; the
// temporary file is removed on any failure. Otherwise the answer of the
// close.
int mp3_close(tdhandle fdh);
// mp3_close that also tells, in err, the errno of the system call that made
// the rewrite fail (FileRewrite), or 0, and in why the WriteErrorText of a
// failed rewrite, naming the file (else it is left alone).
int Mp3CloseTelling(tdhandle fdh, int &err, std::string_view &why);
int mp3_getinfo(tdhandle fdh, tfileinfo &info);
int mp3_getmetadata(tdhandle fdh, tmetadata &metadata);
// Fills the format, the description and the audio class block also with
// idonly; the bitrate and the duration only on a full read.
int mp3_readinfo(tdhandle fdh, bool idonly);

// What the write-back writes: title, creator, source, identifier and genre
// of up to 126 characters and a date of 4 (the year); what the tags give
// when read: title, creator, source, identifier, date and description.
int mp3_getcapabilities(const std::string &fname, tcapabilities &capabilities);
// Store a value in a handle opened for writing, through the setters of the
// handle services with mp3_getcapabilities' limits; the origin is never
// written (FILE_STATUS_UNSUPPORTED), and a date longer than 4 characters is
// FILE_STATUS_TOOLONG.
int mp3_settitle(tdhandle fdh, const std::optional<std::string> &lang, const std::optional<std::string> &title);
int mp3_setcreator(tdhandle fdh, const std::optional<std::string> &value);
int mp3_setsource(tdhandle fdh, const std::optional<std::string> &value);
int mp3_setidentifier(tdhandle fdh, const std::optional<std::string> &value);
int mp3_settype(tdhandle fdh, const std::optional<std::string> &value);
int mp3_setorigin(tdhandle fdh, const std::optional<std::string> &value);
int mp3_setdate(tdhandle fdh, const std::optional<std::string> &value);

}  // namespace qiv
