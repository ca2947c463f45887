// EA IFF 85 files: the FORM type names the format inside (ILBM images, 8SVX
// and AIFF sounds, ...); a few header chunks give its technical values and
// the AUTH, NAME, "(c) " and FVER chunks its texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/shortstring.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readiff.h"

namespace qiv {

namespace geniff {

constexpr int MaxKnownForms = 22;

// The sub-forms this driver names, row by row: form type, description, format
// identifier (empty: made from the category), category and extensions.
extern const std::array<std::string_view, MaxKnownForms> KnownForms;
extern const std::array<std::string_view, MaxKnownForms> KnownFormsStr;
extern const std::array<std::string_view, MaxKnownForms> KnownFormsFFID;
extern const std::array<int, MaxKnownForms> KnownFormsCategory;
extern const std::array<std::string_view, MaxKnownForms> KnownFormsFileExtensions;

// BMHD compression codes.
constexpr uint8_t CmpNone = 0;
constexpr uint8_t CmpByteRun1 = 1;

// An 80-bit big-endian extended float as a 64-bit float: the sign and the top
// exponent bit kept, the low ten exponent bits and the 52 fraction bits after
// the explicit integer bit taken over (exact for every exponent a double
// holds, which covers sample rates).
double extended_to_double(const std::array<uint8_t, 10> &extended);

}  // namespace geniff

class TMyIFFReader : public readiff::TIFFReader {
public:
  TMyIFFReader(TStream *aStream, bool checksig);

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  int32_t x = 0;
  int32_t y = 0;
  int32_t bpp = 0;
  std::string Author;
  std::string Title;
  std::string Copyright;
  std::string Revision;
  shortstring<4> FormName;
  bool InForm = false;
  std::string FFID;
  std::string CommentStr;
  std::string FileExtensions;
  int32_t Compression = 0;
  int32_t freq = 0;
  int32_t channels = 0;

  // The generic identification of a group of type `type`.
  void NameGeneric(std::string_view type);

private:
  // The identification of a known form, when `type` is one.
  void NameKnownForm(std::string_view type);
  void ReadChunk(const TBlockHeader &Header);
  void ReadBMHD();
  void ReadFHDR();
  void ReadVHDR();
  void ReadCOMM();
};

int iff_init();
int iff_done();
tdhandle iff_open(const std::string &fname, int fmode);
int iff_close(tdhandle fdh);
int iff_getinfo(tdhandle fdh, tfileinfo &info);
int iff_getmetadata(tdhandle fdh, tmetadata &metadata);
int iff_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool iff_signature(const tfilehead &head);

}  // namespace qiv
