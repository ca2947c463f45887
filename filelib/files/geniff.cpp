/*
 * Identifies EA IFF 85 files and gathers their technical values and texts. iff_readinfo lets
 * TIFFReader confirm the container and names the file generically after its first group. Parse
 * then walks groups and chunks, calling ProcessStartBlock for each. The first FORM met outside
 * another FORM sets the identification through NameGeneric and then NameKnownForm, which looks the
 * type up in the parallel KnownForms tables. Chunks inside a FORM go to ReadChunk, and FillRecords
 * copies the reader's fields into the driver handle.
 */
#include "filelib/files/geniff.h"

#include <bit>
#include <cmath>
#include <limits>

#include "common/ffid.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/genutils.h"

namespace qiv {

namespace geniff {

// Row i of KnownForms, KnownFormsStr, KnownFormsFFID, KnownFormsCategory and
// KnownFormsFileExtensions describes one form, so an entry added or moved in one array must be
// added or moved at the same index in all five.
const std::array<std::string_view, MaxKnownForms> KnownForms = {
    "8SVX", "ACBM", "ANBM", "ANIM", "FNTR", "FNTV", "FTXT", "GSCR", "HEAD", "ILBM", "PGTB",
    "SMUS", "WORD", "AIFF", "AIFC", "DR2D", "FANT", "MTRX", "PRSP", "SAMP", "TDDD", "GMS "};

const std::array<std::string_view, MaxKnownForms> KnownFormsStr = {
    "IFF 8-bit sampled voice audio file",
    "Amiga continuous bitmap image file",
    "IFF Animated bitmap image file",
    "DPaint Anim brush animation file",
    "IFF Raster font file",
    "IFF Vector font file",
    "IFF Formatted text",
    "IFF General use musical score file",
    "Flow idea wordprocessor document file",
    "IFF Interleaved bitmap image file",
    "SAS Institute program traceback format file",
    "IFF Simple musical score ",
    "Prowrite document file",
    "IFF Audio interchange file format file",
    "AIFC: Audio interchange file format compressed",
    "IFF 2-D object standard format image file",
    "Amiga Fantavision video file",
    "Mathvision numerical data storage data file",
    "DPaint IV Perspective move form file",
    "IFF Sampled sound audio file",
    "Turbosilver 3-D rendering data file",
    "Gesture and Motion Signals file"};

// An empty entry makes NameKnownForm build the identifier from the category at the same index
// instead.
const std::array<std::string_view, MaxKnownForms> KnownFormsFFID = {
    "000001010-22-0008SVX", "", "", "000001261-82-000ANIM", "", "",
    "000001010-60-000FTXT", "", "", "000001010-31-0000LBM", "", "000001010-21-000SMUS",
    "", "000001002-22-000AIFF", "000001002-22-000AIFC", "000001319-32-000DR2D",
    "000001260-82-000FANT", "", "", "", "000001252-40-000TDDD", "000100128-92-0000GMS"};

// Read only for forms whose KnownFormsFFID entry is empty.
const std::array<int, MaxKnownForms> KnownFormsCategory = {
    0x22, 0x31, 0x82, 0x82, 0x70, 0x70, 0x60, 0x21, 0x60, 0x31, 0x10,
    0x21, 0x60, 0x22, 0x22, 0x32, 0x81, 0x90, 0x00, 0x22, 0x40, 0x90};

// Comma-separated extension lists, copied unchanged into FileExtensions.
const std::array<std::string_view, MaxKnownForms> KnownFormsFileExtensions = {
    "iff,8svx", "iff", "iff,anbm", "iff,anim", "iff", "iff", "iff", "iff", "iff", "iff,ilbm,lbm", "iff",
    "iff,mus,smus", "iff", "iff,aiff", "iff,aifc", "iff,dr2d", "iff", "iff", "iff", "iff", "iff,tddd",
    "iff,gms"};

double extended_to_double(const std::array<uint8_t, 10> &extended)
{
  const uint64_t sign = extended[0] >> 7;
  // The 15-bit biased exponent: the low seven bits of byte 0 and all of byte 1.
  const uint32_t exponent = (static_cast<uint32_t>(extended[0] & 0x7F) << 8) | extended[1];
  uint64_t mantissa = 0;
  // Bytes 2 to 9 form the 64-bit mantissa, most significant first, explicit integer bit included.
  for (std::size_t i = 2; i < extended.size(); ++i)
    mantissa = (mantissa << 8) | extended[i];
  // Keeping the top exponent bit and the low ten bits moves the bias from 16383 to 1023: 44100 Hz
  // has exponent 16383 + 15 = 0x400E, giving (1 << 10) | 0x00E = 1038 = 1023 + 15.
  const uint64_t exponent11 = ((exponent >> 14) << 10) | (exponent & 0x3FF);
  // Shifting left by one drops the explicit integer bit, and shifting right by 12 keeps the next
  // 52 bits; the lowest 11 mantissa bits are truncated, not rounded.
  const uint64_t fraction = (mantissa << 1) >> 12;
  return std::bit_cast<double>((sign << 63) | (exponent11 << 52) | fraction);
}

}  // namespace geniff

using namespace geniff;
using namespace iffutils;

namespace {

constexpr std::string_view GENERIC_FFID = "000000000-00-0000000";
// Fixed byte counts of the BMHD, FHDR, VHDR and COMM chunks; each reader takes exactly this many
// bytes from the stream.
constexpr std::size_t BMHD_SIZE = 20;
constexpr std::size_t FHDR_SIZE = 92;
constexpr std::size_t VHDR_SIZE = 20;
constexpr std::size_t COMM_SIZE = 18;

// Big-endian 16-bit value, the byte order of every IFF number read here.
uint16_t Word(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A group type as text: the types of nested groups are not checked before
// they are delivered, so any byte may come.
std::string TypeText(std::string_view type)
{
  return genutils::CharsetToUTF8(type, "ISO-8859-1");
}

}  // namespace

TMyIFFReader::TMyIFFReader(TStream *aStream, bool checksig) : TIFFReader(aStream, checksig) {}

void TMyIFFReader::NameGeneric(std::string_view type)
{
  // FormName is set only here, so ReadChunk dispatches on the type named last, and NameKnownForm
  // relies on this call having run first.
  FormName = type;
  FFID = GENERIC_FFID;
  CommentStr = "EA IFF 85 Generic file (" + TypeText(type) + ")";
  FileExtensions = "iff";
}

// Takes the first matching row; an unknown type leaves the generic values from NameGeneric in
// place.
void TMyIFFReader::NameKnownForm(std::string_view type)
{
  for (std::size_t i = 0; i < KnownForms.size(); ++i) {
    if (KnownForms[i] != type)
      continue;
    FFID = KnownFormsFFID[i].empty() ? FileMakeFFID(0, KnownFormsCategory[i], "0000000")
                                     : std::string(KnownFormsFFID[i]);
    CommentStr = std::string(KnownFormsStr[i]) + " (" + TypeText(type) + ")";
    FileExtensions = KnownFormsFileExtensions[i];
    return;
  }
}

// Runs at the start of every group and chunk and always accepts, so the walk goes on into every
// block.
uint16_t TMyIFFReader::ProcessStartBlock(TBlockHeader &Header)
{
  const std::string_view type = Header.idstr.view();
  switch (Header.idint) {
  case IFF_ID_FORM:
    // Only a FORM outside any FORM names the file; a FORM nested in a FORM keeps the outer
    // identification.
    if (!InForm) {
      NameGeneric(type);
      NameKnownForm(type);
    }
    InForm = true;
    break;
  case IFF_ID_PROP:
  case IFF_ID_CAT:
  case IFF_ID_LIST:
    if (!InForm)
      NameGeneric(type);
    // Clearing InForm lets the next FORM inside this group name the file again: a CAT holding an
    // ILBM FORM ends up named ILBM.
    InForm = false;
    break;
  case IFF_ID_CHUNK:
    // Chunks outside a FORM, such as those directly in a PROP, are skipped.
    if (InForm)
      ReadChunk(Header);
    break;
  default:
    break;
  }
  return FILTER_ACCEPT;
}

// Header chunks are read only for forms whose layout they follow; the four text chunks are taken
// in any form, a later one replacing an earlier one with the same id.
void TMyIFFReader::ReadChunk(const TBlockHeader &Header)
{
  const std::string_view id = Header.idstr.view();
  const std::string_view form = FormName.view();
  if ((form == "ILBM" || form == "ANIM") && id == "BMHD")
    ReadBMHD();
  else if (form == "FANT" && id == "FHDR")
    ReadFHDR();
  else if (form == "8SVX" && id == "VHDR")
    ReadVHDR();
  else if ((form == "AIFF" || form == "AIFC") && id == "COMM")
    ReadCOMM();
  else if (id == "AUTH")
    Author = genutils::ReadBlockBytes(*this, Header.datasize);
  else if (id == "NAME")
    Title = genutils::ReadBlockBytes(*this, Header.datasize);
  else if (id == "(c) ")
    Copyright = genutils::ReadBlockBytes(*this, Header.datasize);
  else if (id == "FVER")
    Revision = genutils::ReadBlockBytes(*this, Header.datasize);
}

void TMyIFFReader::ReadBMHD()
{
  std::array<uint8_t, BMHD_SIZE> h{};
  StreamRead(h.data(), h.size());
  // Width at offset 0, height at 2, plane count at 8 as bpp, compression code at 10.
  x = Word(&h[0]);
  y = Word(&h[2]);
  bpp = h[8];
  // Any code other than none or ByteRun1 is reported as unknown compression.
  switch (h[10]) {
  case CmpNone:
    Compression = FILE_COMPRESSION_NONE;
    break;
  case CmpByteRun1:
    Compression = FILE_COMPRESSION_LOSSLESS;
    break;
  default:
    Compression = FILE_COMPRESSION_UNKNOWN;
    break;
  }
}

void TMyIFFReader::ReadFHDR()
{
  std::array<uint8_t, FHDR_SIZE> h{};
  StreamRead(h.data(), h.size());
  // Only bpp at offset 4, width at 6 and height at 8 are used; the rest of the 92 bytes are read
  // and dropped.
  bpp = Word(&h[4]);
  x = Word(&h[6]);
  y = Word(&h[8]);
}

void TMyIFFReader::ReadVHDR()
{
  std::array<uint8_t, VHDR_SIZE> h{};
  StreamRead(h.data(), h.size());
  // The samples-per-second word follows three 32-bit counts at offsets 0, 4 and 8.
  freq = Word(&h[12]);
}

void TMyIFFReader::ReadCOMM()
{
  std::array<uint8_t, COMM_SIZE> h{};
  // Channel count at 0, frame count at 2, sample size at 6, then the 10-byte extended sample rate
  // at 8.
  StreamRead(h.data(), h.size());
  std::array<uint8_t, 10> rate{};
  std::copy_n(h.begin() + 8, rate.size(), rate.begin());
  // A rate that no integer holds (infinite, not a number, out of range) is
  // not taken: converting it would be undefined.
  const double value = extended_to_double(rate);
  // NaN fails both comparisons and is dropped like a negative rate; the cast truncates, so
  // 22254.54 is stored as 22254.
  if (value >= 0 && value <= std::numeric_limits<int32_t>::max())
    freq = static_cast<int32_t>(value);
  const uint16_t numChannels = Word(&h[0]);
  // A zero channel count keeps the earlier value.
  if (numChannels != 0)
    channels = numChannels;
}

namespace {

void FillRecords(tdhandle fdh, TMyIFFReader &reader)
{
  // SetClassBlockByCategory below receives the collected numbers together with the FFID chosen
  // during the parse.
  driver_setformat(fdh, reader.FFID, "", reader.CommentStr, reader.FileExtensions,
                   ReaderFoundFaults(reader));
  fdh->fileinfo.compression = reader.Compression;
  genutils::TCollectedValues values;
  values.x = reader.x;
  values.y = reader.y;
  values.bpp = reader.bpp;
  values.freq = reader.freq;
  values.channels = reader.channels;
  genutils::SetClassBlockByCategory(fdh, reader.FFID, values);
  // The text chunks are raw bytes and are converted as Latin-1, like the types in TypeText.
  const auto latin1 = [](const std::string &text) { return genutils::CharsetToUTF8(text, "ISO-8859-1"); };
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, latin1(reader.Title));
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX, latin1(reader.Author));
  driver_setmetadatastring(fdh, FILE_METADATA_VERSION_INDEX, latin1(reader.Revision));
  driver_setmetadatastring(fdh, FILE_METADATA_RIGHTS_INDEX, latin1(reader.Copyright));
}

}  // namespace

int iff_init() { return driver_init(); }

int iff_done() { return driver_done(); }

tdhandle iff_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int iff_close(tdhandle fdh) { return driver_close(fdh); }

int iff_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int iff_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int iff_readinfo(tdhandle fdh, bool idonly)
{
  // Any status but FILE_STATUS_NOTTYPE from the shared start ends the call with that status.
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  // A 4096-byte buffered stream; a failed open is reported as access denied.
  TBufStream stream(fdh->fname, stOpenRead, 4096);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  TMyIFFReader reader(&stream, true);
  // In idonly mode nothing past identification is read.
  if (!reader.IdentifyStream())
    return FILE_STATUS_NOTTYPE;
  if (idonly)
    return FILE_STATUS_OK;
  // A file whose first group is too damaged to be delivered is still named
  // after its container and type.
  reader.NameGeneric(genutils::FirstGroupType(reader));
  // The first FORM outside any FORM overwrites the generic name set just above.
  reader.Parse();
  FillRecords(fdh, reader);
  return FILE_STATUS_OK;
}

bool iff_signature(const tfilehead &head)
{
  constexpr std::int64_t ID_SIZE = 4;
  // Fewer than four bytes on hand cannot rule the format out, so the file stays a candidate.
  if (!head.Covers(ID_SIZE))
    return true;
  int32_t kind = 0;
  // The first four bytes must be an IFF reserved group id; the kind IsReserved reports is not
  // used.
  return head.size >= ID_SIZE &&
         iffutils::IsReserved(std::string_view(reinterpret_cast<const char *>(head.bytes.data()), ID_SIZE), kind);
}

}  // namespace qiv
