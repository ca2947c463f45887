// OLE2 compound files: Visio drawings are told apart by their top-level
// "VisioDocument" entry; any compound file gives the texts and dates of its
// summary-information property set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readole.h"

namespace qiv {

namespace genole2 {

// The top-level stream that holds the summary-information property set.
inline constexpr std::string_view SUMMARY_INFORMATION_NAME = "\005SummaryInformation";

}  // namespace genole2

class TMyOLE2Reader : public TOLEReader {
public:
  TMyOLE2Reader(TStream *aStream, bool checksig);

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;

  std::string Author;
  std::string Title;
  std::string Description;
  std::string Keywords;
  std::string CommentStr = "Microsoft OLE Compound document";
  std::string FileExtensions = "ole";
  std::string FFID = "000000000-00-0000000";
  std::string CreateDate;
  std::string ModifyDate;
  std::string Revision;
  int32_t DirectoryLevel = 0;
  uint16_t CodePage = 0;

private:
  // Decodes the summary-information stream being delivered.
  void ReadSummaryInformation(const TBlockHeader &Header);
};

int ole2_init();
int ole2_done();
tdhandle ole2_open(const std::string &fname, int fmode);
int ole2_close(tdhandle fdh);
int ole2_getinfo(tdhandle fdh, tfileinfo &info);
int ole2_getmetadata(tdhandle fdh, tmetadata &metadata);
int ole2_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool ole2_signature(const tfilehead &head);

}  // namespace qiv
