// ID3 tags of audio files: the locators of the version 1 tag at the end of a
// file and the version 2 tag at its start, the processor that collects a
// version 2 tag's frames, and the metadata-only driver that the
// identification chain runs on every file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filestreams/readid3.h"
#include "filestreams/writetyp.h"
#include "pasdom/dom.h"

namespace qiv {

// The longest text the MP3 write-back stores in a frame of the frame table.
constexpr int MAX_ID3_STRING_LENGTH = 126;
// The version 1 tag: its distance from the end of the file and its fields.
constexpr int ID3V1_SEEK_OFFSET = 128;
constexpr int ID3V1_FIELD_MAX_LENGTH = 30;
constexpr int ID3V1_YEAR_MAX_LENGTH = 4;

// The text frames that the MP3 write-back replaces, and the metadata field
// each is written from.
constexpr int COUNT_FRAMES_TO_UPDATE = 9;
extern const std::array<std::string_view, COUNT_FRAMES_TO_UPDATE> FrameNameTable;
extern const std::array<int, COUNT_FRAMES_TO_UPDATE> FrameToMetadata;

// True when a version 2 tag starts at the stream's current position: "ID3", a
// major version of at most 4, a minor version other than 255 and four size
// bytes below 128. OutOffset receives that position and OutSize the whole
// tag's length (header, and footer when the tag has one). The stream's
// position is restored; the stream is never read past its end.
[[nodiscard]] bool ExtractID3V2(TStream &InStream, int64_t &OutOffset, int64_t &OutSize);

// True when the stream ends with a version 1 (or 1.1) tag, whose values are
// stored into metadata: title, artist, album, a valid year, the comment as
// description, the track number of version 1.1 and the genre name. The
// stream's position is restored.
[[nodiscard]] bool ExtractID3V1(TStream &InStream, tmetadata &metadata);

// The genre of a TCON (TCO) text: "(RX)" is "Remix", "(CR)" is "Cover", and
// a reference to a version 1 genre number, "(17)" alone or before a
// refinement ("(17)Rock"), gives the refinement, or the genre's name when
// nothing follows. A version 2.4 tag may also give the number bare ("17"),
// "RX" or "CR". An unknown number, and "(" alone, give no genre; any other
// text is the genre itself.
std::string ID3GenreText(const std::string &text, uint8_t version);

// Collects the metadata of a version 2 tag (versions 2.2 to 2.4) from its
// frames. Frames that are compressed or encrypted are skipped; grouping and
// data-length bytes and the unsynchronisation of a single frame are undone.
class TID3V2Processor : public TID3V2Reader {
public:
  TID3V2Processor(TStream *aStream, bool checksig);

  // Always FILTER_ACCEPT.
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  std::string dctitle, dcsource, dcidentifier, dccreator, dccontributor, dclanguage, dcgenre, dcformat,
      dcrights, dcpublisher, dcdate, urlorigin, urlcopyright;
  // Comments with a language: "xx=text", in the order their languages came.
  std::array<std::string, 7> dcdescription_extra{};
  std::string dcdescription, xmpMetadataDate, xmpDMTrackNumber;
  // The XMP packet of the last PRIV frame owned by "XMP".
  std::vector<uint8_t> xmpData;
  int32_t LangIndex = 0;  // next free slot of dcdescription_extra
  uint8_t ID3Version = 0;

private:
  void TextFrame(const std::string &id, const std::string &text);
  void UrlFrame(const std::string &id, const std::string &data);
  void PrivFrame(const std::string &data);
  void CommentFrame(const std::string &data);
};

// Writes a version 2 tag built from the old tag in InID3Stream (a tag at its
// position 0; nil when there is none) and metadata to OutID3Stream. Frames
// of fields that metadata neither sets nor deletes, or sets to the value the
// old tag's frames already give it, stay as they are; the others are
// replaced by frames of the new values (ISO-8859-1 where it holds
// the text, else UTF-16 with a byte-order mark, each cut to 125 characters);
// changing or deleting the date replaces every date frame; the XMP packet of
// the old tag is dropped and the tagging time written anew. A version 2.3
// tag (or none) gives a version 2.3 tag, a version 2.4 tag a version 2.4
// tag. False, with nothing written, when the old tag holds what a rewrite
// could not carry over unchanged: a version 2.2 tag, unsynchronisation, an
// extended header, a frame with format flags (compression, encryption,
// grouping, a data length), an invalid frame identifier or a frame that does
// not fit in the tag; also when the writer refuses a frame. The input
// stream's position is restored. fileinfo is not consulted. A comment (the
// comment of a version 1 tag that the new tag replaces) becomes a comment
// frame without language ("XXX") or content description, unless the old
// tag has a comment of its own.
[[nodiscard]] bool WriteID3Metadata(TStream *InID3Stream, TStream &OutID3Stream, const tmetadata &metadata,
                                    const tfileinfo &fileinfo, const std::string &comment = std::string());
// Writes the frame elements of the document as a version 2.3 tag through
// the ID3v2 writer.
[[nodiscard]] bool WriteID3Node(TStream &ID3Stream, TDOMNode *RootNode);
// Writes each element child of node but "ID3" as a frame whose data is the
// element's text; false as soon as the writer refuses a frame.
[[nodiscard]] bool WriteChildNodes(TWriterHandle *ID3Writer, TDOMNode *node);

// The metadata-only driver: no format, only the tags' metadata.
tdhandle id3_open(const std::string &fname, int fmode);
int id3_close(tdhandle fdh);
int id3_getmetadata(tdhandle fdh, tmetadata &metadata);
// The version 2 tag at the start of the file, else the version 1 tag at its
// end: FILE_STATUS_OK with its metadata (a version 2 tag the processor could
// not walk whole gives no metadata); FILE_STATUS_NOTTYPE without either.
int id3_readinfo(tdhandle fdh);

}  // namespace qiv
