// RIFF and RIFX files: the form type names the format inside (AVI, WAVE,
// ...); the "fmt ", "avih", "strh" and "strf" chunks give its technical
// values, the LIST INFO chunks its texts in the character set a CSET chunk
// names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/shortstring.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readrif.h"

namespace qiv {

namespace genriff {

constexpr int MaxKnownForms = 8;

// The sub-forms this driver names, row by row: form type, description,
// extensions, MIME type (empty: none) and format identifier (empty: the
// generic one).
extern const std::array<std::string_view, MaxKnownForms> KnownForms;
extern const std::array<std::string_view, MaxKnownForms> KnownFormsStr;
extern const std::array<std::string_view, MaxKnownForms> KnownFormsFileExtensions;
extern const std::array<std::string_view, MaxKnownForms> KnownMimeStr;
extern const std::array<std::string_view, MaxKnownForms> KnownFormsFFID;

}  // namespace genriff

class TMyRIFFReader : public readrif::TRIFFReader {
public:
  // harder: the movie list of an AVI file is walked too.
  TMyRIFFReader(TStream *aStream, bool checksig, bool aharder);

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;

  // The generic identification of form type `type`.
  void NameGeneric(std::string_view type);

  TDCInfoCollection TitleCollection{8, 8};
  std::string Creator;
  std::string Artist;
  TDCInfoCollection DescriptionCollection{8, 8};
  std::string Keywords;
  std::string Copyright;
  std::string SourceLoc;
  std::string Genre;
  std::string CreationDate;
  shortstring<2> CurrentLang{"en"};
  std::string CurrentTextEncoding = "ISO-8859-1";
  int32_t CharEncoding = 5;  // CHAR_ENCODING_BYTE
  bool InInfo = false;
  bool InForm = false;
  std::string FFID;
  std::string CommentStr;
  std::string FileExtensions;
  // The four form-type bytes, the first in the high byte.
  uint32_t FormType = 0;
  std::string MimeStr;
  int32_t x = 0;
  int32_t y = 0;
  int32_t bpp = 0;
  double xdpi = 0.0;
  double ydpi = 0.0;
  uint32_t freq = 0;
  uint16_t channels = 0;
  bool harder = false;
  int32_t StreamCount = 0;
  std::string AVIStreamType;
  bool InAVIStream = false;
  bool InMovieList = false;

private:
  bool IsAVI() const;
  void NameKnownForm(std::string_view type);
  uint16_t StartList(std::string_view type);
  void ReadChunk(const TBlockHeader &Header);
  // The file's byte order over bytes of a fixed structure.
  uint16_t Word(const uint8_t *p);
  uint32_t Long(const uint8_t *p);
  void ReadAVIHeader();
  void ReadStreamHeader();
  void ReadBitmapFormat();
  void ReadWaveFormat();
  void ReadCSET(const TBlockHeader &Header);
  void ReadInfoText(const TBlockHeader &Header);
};

int riff_init();
int riff_done();
tdhandle riff_open(const std::string &fname, int fmode);
int riff_close(tdhandle fdh);
int riff_getinfo(tdhandle fdh, tfileinfo &info);
int riff_getmetadata(tdhandle fdh, tmetadata &metadata);
int riff_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool riff_signature(const tfilehead &head);

}  // namespace qiv
