// ASF files (Windows Media audio and video): the stream properties tell audio
// from video and give the technical values; the content description and the
// extended content description objects give the texts.
#pragma once

#include <cstdint>
#include <string>

#include "common/dates.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readasf.h"

namespace qiv {

class TMyASFRead : public TASFReader {
public:
  TMyASFRead(TStream *aStream, bool checksig);

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  std::string Title;
  std::string Description;
  std::string Copyright;
  TDatetime FileCreationDate = 0;
  // A File Properties Object gave a creation date.
  bool HasCreationDate = false;
  std::string Creator;
  std::string WMAlbumTitle;
  std::string WMComposer;
  std::string WMConductor;
  std::string WMContentDistributor;
  std::string WMDirector;
  std::string WMISRC;
  std::string WMMediaStationName;
  std::string WMOriginalAlbumTitle;
  std::string WMYear;
  std::string WMPeriod;
  std::string WMProducer;
  std::string WMWriter;
  // The first 16 bytes of the audio stream's format data, and the bitmap
  // header of the video stream's; empty without such a stream.
  std::string AudioHeader;
  std::string VideoHeader;

private:
  void ReadStreamProperties(const TBlockHeader &Header);
  void ReadFileProperties(const TBlockHeader &Header);
  void ReadContentDescription(const TBlockHeader &Header);
  uint16_t ReadExtendedContentDescription(const TBlockHeader &Header);
  // Reads count bytes when the object holds them; else reports the object
  // as corrupt and answers false.
  [[nodiscard]] bool ReadFixed(const TBlockHeader &Header, std::string &bytes, int64_t count);
  // Keeps a string attribute of the extended content description.
  void KeepAttribute(const std::string &name, const std::string &value);
};

int asf_init();
int asf_done();
tdhandle asf_open(const std::string &fname, int fmode);
int asf_close(tdhandle fdh);
int asf_getinfo(tdhandle fdh, tfileinfo &info);
int asf_getmetadata(tdhandle fdh, tmetadata &metadata);
int asf_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool asf_signature(const tfilehead &head);

}  // namespace qiv
