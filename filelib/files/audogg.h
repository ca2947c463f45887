// The Ogg driver, first member of the audio family: recognises an Ogg
// bitstream and, from its first packets, whether it carries Vorbis, Speex or
// FLAC audio; takes the stream parameters into the audio class block and the
// Vorbis comments into the metadata record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/vorbiscomment.h"
#include "filestreams/readogg.h"

namespace qiv {

namespace audogg {

// Vorbis header packet types.
constexpr uint8_t IDENTIFICATION_HEADER = 1;
constexpr uint8_t COMMENT_HEADER = 3;

// VORBIS_MAGIC follows the packet type; the others start their packet.
constexpr std::string_view VORBIS_MAGIC = "vorbis";
constexpr std::string_view SPEEX_MAGIC = "Speex   ";
constexpr std::string_view FLAC_MAGIC = "\x7F" "FLAC";
constexpr std::string_view MAGIC_FLAC = "fLaC";

// FLAC metadata block types.
constexpr uint8_t FLAC_HEADER_TYPE_STREAMINFO = 0;
constexpr uint8_t FLAC_HEADER_TYPE_PADDING = 1;
constexpr uint8_t FLAC_HEADER_TYPE_APPLICATION = 2;
constexpr uint8_t FLAC_HEADER_TYPE_SEEKTABLE = 3;
constexpr uint8_t FLAC_HEADER_TYPE_VORBIS_COMMENT = 4;
constexpr uint8_t FLAC_HEADER_TYPE_CUESHEET = 5;
constexpr uint8_t FLAC_HEADER_TYPE_PICTURE = 6;

}  // namespace audogg

// Reads the header packets of the pages it is handed and checks the
// checksum of every page.
class TMyOGGReader : public TOGGReader {
public:
  TMyOGGReader(TStream *aStream, bool checksig);

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  // count bytes from the current position as a big-endian number.
  uint32_t Unpack_Uint32(int count);
  // Reads the comment block that starts at the current position of the page.
  // limit: the most bytes the block may hold by its container. A block that
  // goes on in the next pages of its packet is read on as they come.
  void ReadCommentPacket(uint64_t limit);
  // A comment block was announced longer than its packet turned out to be,
  // or the stream ended inside it.
  bool CommentsCut() const;

  uint8_t version = 0;
  uint8_t channels = 0;
  uint32_t sampling = 0;
  int32_t bitrate_average = 0;
  std::string title, creator, toolname, source, rights, date, genre, description, publisher, origin,
      identifier, eula;
  bool isvorbis = false;
  bool isspeex = false;
  bool isflac = false;
  int32_t packetnr = 0;

private:
  uint16_t FlacFirstPage();
  void SpeexHeader();
  void VorbisHeader(uint8_t packetType);
  uint16_t FlacCommentPage();
  // Feeds the rest of the page to the comment block being read and takes its
  // values once it is complete.
  void ContinueComments();

  std::optional<TVorbisCommentParser> comments_;
  bool commentsCut_ = false;
};

int ogg_init();
int ogg_done();
tdhandle ogg_open(const std::string &fname, int fmode);
int ogg_close(tdhandle fdh);
int ogg_getinfo(tdhandle fdh, tfileinfo &info);
int ogg_getmetadata(tdhandle fdh, tmetadata &metadata);
int ogg_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format: like the
// reader, looks for the capture pattern within the largest page.
bool ogg_signature(const tfilehead &head);

}  // namespace qiv
