#include "filelib/files/id3.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "common/langcodes.h"
#include "common/unicode.h"
#include "common/utils.h"
#include "filelib/files/driverskel.h"
#include "filelib/metadata/xmp.h"
#include "filestreams/id3utils.h"
#include "filestreams/writeid3.h"
#include "pasdom/id3nodereader.h"

namespace qiv {

namespace {

constexpr std::string_view ID3_SIGNATURE = "ID3";
constexpr std::string_view ID3V1_SIGNATURE = "TAG";
constexpr int64_t ID3V2_HEADER_SIZE = 10;
constexpr int64_t ID3V2_FOOTER_SIZE = 10;
// The comment frames after which further comments are ignored.
constexpr int32_t MAX_COMMENT_LANGUAGES = 6;

// ---- Text decoding ---------------------------------------------------------

void AppendUTF8(std::string &out, char32_t c)
{
  std::string encoded;
  if (convertUCS4toUTF8(c, encoded) != UNICODE_ERR_OK)
    convertUCS4toUTF8(UNI_REPLACEMENT_CHAR, encoded);
  out += encoded;
}

std::string Latin1ToUTF8(std::string_view bytes)
{
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes)
    AppendUTF8(out, static_cast<uint8_t>(c));
  return out;
}

// The bytes before the first zero byte.
std::string_view UpToNull(std::string_view bytes)
{
  return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

// UTF-16 code units, up to the first zero unit, as UTF-8: surrogate pairs
// are joined, a lone surrogate becomes U+FFFD.
std::string UTF16ToUTF8(std::string_view bytes, bool bigEndian)
{
  std::string out;
  std::optional<char32_t> high;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    const auto b1 = static_cast<uint8_t>(bytes[i + 1]);
    const char32_t unit = bigEndian ? char32_t(b0 << 8 | b1) : char32_t(b1 << 8 | b0);
    if (unit == 0)
      break;
    if (high && unit >= UNI_SUR_LOW_START && unit <= UNI_SUR_LOW_END) {
      AppendUTF8(out, 0x10000 + ((*high - UNI_SUR_HIGH_START) << 10) + (unit - UNI_SUR_LOW_START));
      high.reset();
      continue;
    }
    if (high)
      AppendUTF8(out, UNI_REPLACEMENT_CHAR);
    high.reset();
    if (unit >= UNI_SUR_HIGH_START && unit <= UNI_SUR_HIGH_END)
      high = unit;
    else if (unit >= UNI_SUR_LOW_START && unit <= UNI_SUR_LOW_END)
      AppendUTF8(out, UNI_REPLACEMENT_CHAR);
    else
      AppendUTF8(out, unit);
  }
  if (high)
    AppendUTF8(out, UNI_REPLACEMENT_CHAR);
  return out;
}

// UTF-16 text of encoding 1: a byte-order mark chooses the order; text
// written without one is taken as little-endian, its first unit kept.
std::string UTF16WithBOMToUTF8(std::string_view bytes)
{
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
    return UTF16ToUTF8(bytes.substr(2), true);
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
    return UTF16ToUTF8(bytes.substr(2), false);
  return UTF16ToUTF8(bytes, false);
}

// The first string of a text in one of the four text encodings, as UTF-8;
// empty for an unknown encoding.
std::string DecodeText(uint8_t encoding, std::string_view bytes)
{
  switch (encoding) {
  case ID3V2_ENCODING_ISO_8859_1:
    return Latin1ToUTF8(UpToNull(bytes));
  case ID3V2_ENCODING_UTF16:
    return UTF16WithBOMToUTF8(bytes);
  case ID3V2_ENCODING_UTF16BE:
    return UTF16ToUTF8(bytes, true);
  case ID3V2_ENCODING_UTF8:
    return std::string(UpToNull(bytes));
  default:
    return std::string();
  }
}

// The position after the terminator of the first string of a text, or
// nothing when the text has no terminator.
std::optional<std::size_t> AfterTerminator(uint8_t encoding, std::string_view bytes)
{
  if (encoding == ID3V2_ENCODING_UTF16 || encoding == ID3V2_ENCODING_UTF16BE) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      if (bytes[i] == 0 && bytes[i + 1] == 0)
        return i + 2;
    return std::nullopt;
  }
  const std::size_t zero = bytes.find('\0');
  if (zero == std::string_view::npos)
    return std::nullopt;
  return zero + 1;
}

// ---- Frame data --------------------------------------------------------------

// Undoes the unsynchronisation of a frame: each 0xFF 0x00 loses its 0x00.
std::string Resynchronise(std::string_view data)
{
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    out += data[i];
    if (static_cast<uint8_t>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0)
      ++i;
  }
  return out;
}

// The content of a version 2.3 or 2.4 frame whose data starts with its two
// flag bytes, with the bytes the format flags put before the content
// removed; nothing for a compressed or encrypted frame, or one too short for
// what its flags announce.
std::optional<std::string> FrameContent(uint8_t version, std::string_view data)
{
  if (data.size() < 2)
    return std::nullopt;
  const auto format = static_cast<uint8_t>(data[1]);
  data.remove_prefix(2);
  std::size_t extra = 0;
  bool unsynchronised = false;
  if (version == 3) {
    // Version 2.3: compression 0x80, encryption 0x40, grouping 0x20.
    if ((format & 0xC0) != 0)
      return std::nullopt;
    extra = (format & 0x20) != 0 ? 1 : 0;
  } else {
    if ((format & (ID3V2_FRAME_COMPRESSION | ID3V2_FRAME_ENCRYPTION)) != 0)
      return std::nullopt;
    extra = ((format & ID3V2_FRAME_GROUP) != 0 ? 1 : 0) + ((format & ID3V2_FRAME_DATA_LENGTH) != 0 ? 4 : 0);
    unsynchronised = (format & ID3V2_FRAME_UNSYNCHRONIZED) != 0;
  }
  if (extra > data.size())
    return std::nullopt;
  data.remove_prefix(extra);
  return unsynchronised ? Resynchronise(data) : std::string(data);
}

// The two-letter code of a comment's ISO 639-2 language: the code of the
// same language (both the bibliographic and the terminological forms name
// one), else the first two letters where they are a code themselves; empty
// for codes such as "XXX" that name no language.
std::string CommentLanguage(const std::string &code)
{
  std::string two;
  if (FileLangCodeToTwoLetters(code, two))
    return two;
  two = code.substr(0, 2);
  return isvalidlangcode(two) ? two : std::string();
}

// A frame identifier of either length, as the pair of names it may have.
bool IsFrame(const std::string &id, std::string_view v23, std::string_view v22)
{
  return id == v23 || id == v22;
}

bool IsDecimal(std::string_view s)
{
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The genre name of a version 1 genre number given in decimal digits;
// empty above the table.
std::string GenreOfNumber(std::string_view digits)
{
  uint32_t number = 0;
  for (char c : digits) {
    number = number * 10 + static_cast<uint32_t>(c - '0');
    if (number > MAX_ID3V1_GENRES)
      return std::string();
  }
  return std::string(Genre2String[number]);
}

}  // namespace

// ---- Locators ----------------------------------------------------------------

bool ExtractID3V2(TStream &InStream, int64_t &OutOffset, int64_t &OutSize)
{
  const int64_t pos = InStream.GetPos();
  const int64_t size = InStream.GetSize();
  if (pos < 0 || size - pos < ID3V2_HEADER_SIZE)
    return false;
  std::array<uint8_t, ID3V2_HEADER_SIZE> header{};
  InStream.Read(header.data(), header.size());
  InStream.Seek(pos);
  if (InStream.Status != stOk)
    return false;
  const uint8_t major = header[3], minor = header[4], flags = header[5];
  const std::array<uint8_t, 4> sizeBytes{header[6], header[7], header[8], header[9]};
  if (std::string_view(reinterpret_cast<const char *>(header.data()), 3) != ID3_SIGNATURE ||
      major > ID3V2_HEADER_MAJOR_VERSION || minor == 0xFF ||
      std::any_of(sizeBytes.begin(), sizeBytes.end(), [](uint8_t b) { return b >= 0x80; }))
    return false;
  OutOffset = pos;
  OutSize = int64_t{readunsigned28(sizeBytes)} + ID3V2_HEADER_SIZE;
  if ((flags & ID3V2_HEADER_FOOTER_MASK) != 0)
    OutSize += ID3V2_FOOTER_SIZE;
  return true;
}

bool ExtractID3V1(TStream &InStream, tmetadata &metadata)
{
  const int64_t pos = InStream.GetPos();
  const int64_t size = InStream.GetSize();
  if (pos < 0 || size < ID3V1_SEEK_OFFSET)
    return false;
  std::array<char, ID3V1_SEEK_OFFSET> tag{};
  InStream.Seek(size - ID3V1_SEEK_OFFSET);
  InStream.Read(tag.data(), tag.size());
  InStream.Seek(pos);
  if (InStream.Status != stOk || std::string_view(tag.data(), 3) != ID3V1_SIGNATURE)
    return false;

  const std::string_view bytes(tag.data(), tag.size());
  auto field = [&](std::size_t offset, std::size_t length) { return UpToNull(bytes.substr(offset, length)); };
  auto store = [&](int idx, std::string_view value) {
    if (!value.empty())
      metadata.data[idx] = Latin1ToUTF8(value);
  };
  store(FILE_METADATA_TITLE_INDEX, field(3, ID3V1_FIELD_MAX_LENGTH));
  store(FILE_METADATA_CREATOR_INDEX, field(33, ID3V1_FIELD_MAX_LENGTH));
  store(FILE_METADATA_SOURCE_INDEX, field(63, ID3V1_FIELD_MAX_LENGTH));
  const std::string_view year = field(93, ID3V1_YEAR_MAX_LENGTH);
  if (!year.empty() && IsValidISODateString(year, false))
    metadata.data[FILE_METADATA_DATE_INDEX] = std::string(year);
  const std::string_view comment = bytes.substr(97, ID3V1_FIELD_MAX_LENGTH);
  store(FILE_METADATA_DESCRIPTION_INDEX, UpToNull(comment));
  if (comment[28] == 0 && comment[29] != 0)
    metadata.data[FILE_METADATA_TRACKNUMBER_INDEX] = std::to_string(static_cast<uint8_t>(comment[29]));
  const auto genre = static_cast<uint8_t>(bytes[127]);
  if (genre <= MAX_ID3V1_GENRES)
    metadata.data[FILE_METADATA_GENRE_INDEX] = std::string(Genre2String[genre]);
  return true;
}

std::string ID3GenreText(const std::string &text, uint8_t version)
{
  if (text.starts_with("(RX)") || (version >= 4 && text == "RX"))
    return "Remix";
  if (text.starts_with("(CR)") || (version >= 4 && text == "CR"))
    return "Cover";
  if (version >= 4 && IsDecimal(text))
    return GenreOfNumber(text);
  if (!text.starts_with("("))
    return text;
  std::string_view rest = std::string_view(text).substr(1);
  const std::size_t digits =
      std::find_if(rest.begin(), rest.end(), [](char c) { return c < '0' || c > '9'; }) - rest.begin();
  const std::string_view number = rest.substr(0, digits);
  if (digits > 0)
    rest.remove_prefix(std::min(digits + 1, rest.size()));
  if (!rest.empty())
    return std::string(rest);
  return number.empty() ? std::string() : GenreOfNumber(number);
}

// ---- The processor -----------------------------------------------------------

TID3V2Processor::TID3V2Processor(TStream *aStream, bool checksig) : TID3V2Reader(aStream, checksig) {}

uint16_t TID3V2Processor::ProcessStartBlock(TBlockHeader &Header)
{
  if (Header.idint == ID3V2_ID_HEADER) {
    ID3Version = StreamReadByte();
    return FILTER_ACCEPT;
  }
  if (Header.idint != ID3V2_ID_FRAME)
    return FILTER_ACCEPT;
  const std::string id = Header.idstr.str();
  const bool wanted = id.starts_with("T") || id.starts_with("W") || id == "PRIV" || IsFrame(id, "COMM", "COM");
  if (!wanted)
    return FILTER_ACCEPT;
  // The reader has checked that the frame lies inside the tag and the stream.
  std::string data(static_cast<std::size_t>(Header.datasize), '\0');
  StreamRead(data.data(), data.size());
  if (ErrorCode != ok)
    return FILTER_ACCEPT;
  if (ID3Version >= 3) {
    std::optional<std::string> content = FrameContent(ID3Version, data);
    if (!content)
      return FILTER_ACCEPT;
    data = std::move(*content);
  }
  if (id.starts_with("T")) {
    if (!data.empty())
      TextFrame(id, DecodeText(static_cast<uint8_t>(data[0]), std::string_view(data).substr(1)));
  } else if (id.starts_with("W")) {
    UrlFrame(id, data);
  } else if (id == "PRIV") {
    PrivFrame(data);
  } else {
    CommentFrame(data);
  }
  return FILTER_ACCEPT;
}

void TID3V2Processor::TextFrame(const std::string &id, const std::string &text)
{
  if (IsFrame(id, "TIT2", "TT2"))
    dctitle = text;
  else if (IsFrame(id, "TALB", "TAL"))
    dcsource = text;
  else if (IsFrame(id, "TSRC", "TRC"))
    dcidentifier = text;
  else if (IsFrame(id, "TPE1", "TP1"))
    dccreator = text;
  else if (IsFrame(id, "TCOM", "TCM"))
    dccontributor = text;
  else if (IsFrame(id, "TLAN", "TLA"))
    dclanguage = text;
  else if (IsFrame(id, "TCON", "TCO")) {
    if (!text.empty())
      dcgenre = ID3GenreText(text, ID3Version);
  } else if (IsFrame(id, "TCOP", "TCP"))
    dcrights = text;
  else if (IsFrame(id, "TPUB", "TPB"))
    dcpublisher = text;
  else if (IsFrame(id, "TRCK", "TRK")) {
    const std::string track = Trim(text);
    const std::string number = track.substr(0, track.find('/'));
    if (IsDecimal(number))
      xmpDMTrackNumber = number;
  } else if (id == "TDRC")
    dcdate = text;
  else if (IsFrame(id, "TYER", "TYE")) {
    if (dcdate.empty())
      dcdate = text;
  } else if (id == "TDTG")
    xmpMetadataDate = text;
}

void TID3V2Processor::UrlFrame(const std::string &id, const std::string &data)
{
  if (IsFrame(id, "WCOP", "WCP"))
    urlcopyright = Latin1ToUTF8(UpToNull(data));
  else if (IsFrame(id, "WOAF", "WAF"))
    urlorigin = Latin1ToUTF8(UpToNull(data));
}

void TID3V2Processor::PrivFrame(const std::string &data)
{
  const std::size_t zero = data.find('\0');
  if (zero == std::string::npos || std::string_view(data).substr(0, zero) != "XMP")
    return;
  xmpData.assign(data.begin() + static_cast<std::ptrdiff_t>(zero + 1), data.end());
}

// A comment with an empty content description is a description of the file;
// one with a content description ("iTunNORM" and the like) is data kept for
// some program and is left out.
void TID3V2Processor::CommentFrame(const std::string &data)
{
  if (LangIndex >= MAX_COMMENT_LANGUAGES || data.size() < 4)
    return;
  const auto encoding = static_cast<uint8_t>(data[0]);
  const std::string_view rest = std::string_view(data).substr(4);
  const std::optional<std::size_t> textStart = AfterTerminator(encoding, rest);
  if (!textStart || !DecodeText(encoding, rest).empty())
    return;
  const std::string text = DecodeText(encoding, rest.substr(*textStart));
  const std::string lang = data[1] != 0 ? CommentLanguage(LowString(data.substr(1, 3))) : std::string();
  if (lang.empty()) {
    dcdescription = text;
    return;
  }
  const std::string entry = lang + "=" + text;
  for (std::string &slot : dcdescription_extra) {
    if (slot.starts_with(lang + "=")) {
      slot = entry;
      return;
    }
  }
  dcdescription_extra[static_cast<std::size_t>(LangIndex++)] = entry;
}

// ---- Writing -----------------------------------------------------------------

const std::array<std::string_view, COUNT_FRAMES_TO_UPDATE> FrameNameTable{"TIT2", "TALB", "TPE1", "TSRC", "TCOM",
                                                                          "TCON", "TCOP", "TPUB", "TRCK"};
const std::array<int, COUNT_FRAMES_TO_UPDATE> FrameToMetadata{
    FILE_METADATA_TITLE_INDEX,       FILE_METADATA_SOURCE_INDEX, FILE_METADATA_CREATOR_INDEX,
    FILE_METADATA_IDENTIFIER_INDEX,  FILE_METADATA_CONTRIBUTOR_INDEX, FILE_METADATA_GENRE_INDEX,
    FILE_METADATA_RIGHTS_INDEX,      FILE_METADATA_PUBLISHER_INDEX, FILE_METADATA_TRACKNUMBER_INDEX};

namespace {

// The longest text written into a frame, in characters.
constexpr std::size_t MAX_FRAME_CHARACTERS = MAX_ID3_STRING_LENGTH - 1;
// The frames that hold a date, all replaced when the date is set or deleted.
constexpr std::array<std::string_view, 4> DATE_FRAMES{"TYER", "TDAT", "TIME", "TDRC"};

// The code points of UTF-8 text; a byte that starts no valid sequence
// stands for U+FFFD.
std::u32string DecodeUTF8(std::string_view s)
{
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<uint8_t>(s[i]);
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      const auto next = static_cast<uint8_t>(s[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    out += valid ? c : UNI_REPLACEMENT_CHAR;
    i += valid ? n : 1;
  }
  return out;
}

std::string EncodeUTF8(std::u32string_view text)
{
  std::string out;
  for (char32_t c : text)
    AppendUTF8(out, c);
  return out;
}

// A text as a frame holds it: the encoding byte, then the text in
// ISO-8859-1 where that holds every character, else in UTF-16
// (little-endian, with its byte-order mark).
std::string EncodedText(const std::u32string &text)
{
  const bool latin1 = std::all_of(text.begin(), text.end(), [](char32_t c) { return c <= 0xFF; });
  std::string data(1, static_cast<char>(latin1 ? ID3V2_ENCODING_ISO_8859_1 : ID3V2_ENCODING_UTF16));
  if (latin1) {
    for (char32_t c : text)
      data += static_cast<char>(c);
    return data;
  }
  auto unit = [&data](char32_t u) {
    data += static_cast<char>(u & 0xFF);
    data += static_cast<char>(u >> 8);
  };
  unit(0xFEFF);
  for (char32_t c : text) {
    if (c > 0xFFFF) {
      unit(UNI_SUR_HIGH_START + ((c - 0x10000) >> 10));
      unit(UNI_SUR_LOW_START + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return data;
}

// The data of a new text frame from a value: the two flag bytes, then the
// text (EncodedText) cut to MAX_FRAME_CHARACTERS characters, without control
// characters and trimmed. Empty when nothing of the value is left.
std::string TextFrameData(std::string_view value)
{
  std::u32string text = DecodeUTF8(value);
  text.resize(std::min(text.size(), MAX_FRAME_CHARACTERS));
  text = DecodeUTF8(CleanString(EncodeUTF8(text)));
  if (text.empty())
    return std::string();
  return std::string(2, '\0') + EncodedText(text);
}

// The data of a comment frame of a text kept as it is: the flag bytes, the
// encoding, the language "XXX" (unknown), an empty content description and
// the text.
std::string CommentFrameData(std::string_view value)
{
  const std::string text = EncodedText(DecodeUTF8(value));
  const bool utf16 = text[0] == ID3V2_ENCODING_UTF16;
  return std::string(2, '\0') + text[0] + "XXX" + (utf16 ? std::string("\xFF\xFE\0\0", 4) : std::string(1, '\0')) +
         text.substr(1);
}

// The raw bytes an element of the tag's document holds: its text child.
std::string ElementData(const TDOMNode *element)
{
  if (element->childNodes.length() != 1 || element->childNodes.item(0)->nodeType() != TEXT_NODE)
    return std::string();
  return element->childNodes.item(0)->nodeValue;
}

std::vector<TDOMNode *> FrameElements(TDOMNode *doc)
{
  std::vector<TDOMNode *> frames;
  for (TDOMNode *child : doc->childNodes)
    if (child->nodeType() == ELEMENT_NODE && child->nodeName != "ID3")
      frames.push_back(child);
  return frames;
}

template <class Pred>
void RemoveFrames(TDOMNode *doc, Pred matches)
{
  for (TDOMNode *frame : FrameElements(doc))
    if (matches(frame))
      doc->removeChild(frame);
}

void RemoveFramesNamed(TDOMNode *doc, std::string_view id)
{
  RemoveFrames(doc, [id](const TDOMNode *frame) { return frame->nodeName == id; });
}

void AppendFrame(TDOMDocument *doc, std::string_view id, const std::string &data)
{
  TDOMNode *frame = doc->appendChild(doc->createElement(id));
  frame->appendChild(doc->createTextNode(data));
}

// The major version of an old tag whose frames a rewrite can carry over as
// they are, or 0: the walk must have met no fault, the tag must be version
// 2.3 or 2.4 without an extended header, and no frame may have format flags,
// which change how its data reads.
uint8_t CarriedVersion(const TID3V2NodeReader &reader)
{
  if (reader.ErrorCode != ok || (reader.Version != 3 && reader.Version != 4))
    return 0;
  TDOMNode *doc = reader.GetRootNode();
  for (TDOMNode *child : doc->childNodes) {
    const std::string data = ElementData(child);
    if (child->nodeName == "ID3") {
      if (data.size() < 3 || (static_cast<uint8_t>(data[2]) & (ID3V2_HEADER_UNSYNC_MASK | ID3V2_HEADER_EXTENDED_MASK)) != 0)
        return 0;
    } else if (child->nodeName.empty() || data.size() < 2 || data[1] != 0) {
      return 0;
    }
  }
  return reader.Version;
}

// A PRIV frame whose owner is "XMP": the packet it holds is not carried over.
bool IsXMPFrame(const TDOMNode *frame)
{
  if (frame->nodeName != "PRIV")
    return false;
  const std::string data = ElementData(frame);
  return data.size() >= 6 && data.compare(2, 4, std::string_view("XMP\0", 4)) == 0;
}

void StoreProcessorValues(const TID3V2Processor &p, tmetadata &md)
{
  auto store = [&md](int idx, const std::string &value) {
    if (!value.empty())
      md.data[idx] = value;
  };
  store(FILE_METADATA_TITLE_INDEX, p.dctitle);
  store(FILE_METADATA_SOURCE_INDEX, p.dcsource);
  store(FILE_METADATA_IDENTIFIER_INDEX, p.dcidentifier);
  store(FILE_METADATA_CREATOR_INDEX, p.dccreator);
  store(FILE_METADATA_CONTRIBUTOR_INDEX, p.dccontributor);
  store(FILE_METADATA_GENRE_INDEX, p.dcgenre);
  store(FILE_METADATA_RIGHTS_INDEX, p.dcrights);
  store(FILE_METADATA_PUBLISHER_INDEX, p.dcpublisher);
  store(FILE_METADATA_ORIGIN_INDEX, p.urlorigin);
  store(FILE_METADATA_TRACKNUMBER_INDEX, p.xmpDMTrackNumber);
  store(FILE_METADATA_DESCRIPTION_INDEX, p.dcdescription);
  if (IsValidISODateTimeString(p.dcdate, false))
    store(FILE_METADATA_DATE_INDEX, p.dcdate);
  md.description_extra = p.dcdescription_extra;
}

// The fields the frames of the old tag give, as a reader sees them (the
// XMP packet left out: the rewrite drops it).
tmetadata OldTagValues(TStream &InID3Stream)
{
  tmetadata old;
  TID3V2Processor processor(&InID3Stream, true);
  processor.Parse();
  if (processor.ErrorCode == ok)
    StoreProcessorValues(processor, old);
  return old;
}

// Whether metadata sets field idx to another value than the old tag gives
// it, or deletes it: an unchanged field keeps its frames as they are (a
// version 2.3 tag's day and time of the date among them).
bool Changed(const tmetadata &metadata, const tmetadata &old, std::size_t idx)
{
  if (metadata.data_deleted[idx])
    return true;
  return !metadata.data[idx].empty() && metadata.data[idx] != old.data[idx];
}

// Whether the old tag gives a comment (one without a content description).
bool HasComment(const tmetadata &old)
{
  return !old.data[FILE_METADATA_DESCRIPTION_INDEX].empty() ||
         std::any_of(old.description_extra.begin(), old.description_extra.end(),
                     [](const std::string &entry) { return !entry.empty(); });
}

// The frames written from the metadata, after the frames kept.
void UpdateFrames(TDOMDocument *doc, const tmetadata &metadata, const tmetadata &old, uint8_t version,
                  const std::string &comment)
{
  RemoveFrames(doc, IsXMPFrame);
  for (int row = 0; row < COUNT_FRAMES_TO_UPDATE; ++row) {
    const auto idx = static_cast<std::size_t>(FrameToMetadata[static_cast<std::size_t>(row)]);
    if (!Changed(metadata, old, idx))
      continue;
    const std::string_view id = FrameNameTable[static_cast<std::size_t>(row)];
    RemoveFramesNamed(doc, id);
    const std::string data = TextFrameData(metadata.data[idx]);
    if (!data.empty())
      AppendFrame(doc, id, data);
  }
  const std::string &date = metadata.data[FILE_METADATA_DATE_INDEX];
  if (Changed(metadata, old, FILE_METADATA_DATE_INDEX)) {
    for (std::string_view id : DATE_FRAMES)
      RemoveFramesNamed(doc, id);
    if (!date.empty() && IsValidISODateTimeString(date, false))
      AppendFrame(doc, version == 4 ? "TDRC" : "TYER", TextFrameData(date.substr(0, 4)));
  }
  if (!comment.empty() && !HasComment(old))
    AppendFrame(doc, "COMM", CommentFrameData(comment));
  RemoveFramesNamed(doc, "TDTG");
  AppendFrame(doc, "TDTG", TextFrameData(DateToStr(Now())));
}

// A version 2.4 tag of the frame elements: the same frames as the writer
// makes, with synchsafe sizes.
bool WriteID3V24Node(TStream &ID3Stream, TDOMNode *RootNode)
{
  std::string body;
  for (TDOMNode *frame : FrameElements(RootNode)) {
    const std::string data = ElementData(frame);
    int code = 0;
    std::string id;
    FrameIDToString(frame->nodeName, 4, code, id);
    if (code != 0 || data.size() < 2 || data.size() - 2 > ID3V2_MAX_DATA_LENGTH)
      return false;
    std::array<uint8_t, 4> size{};
    writeunsigned28(static_cast<uint32_t>(data.size() - 2), size);
    body += id;
    body.append(size.begin(), size.end());
    body += data;
  }
  if (body.size() > ID3V2_MAX_DATA_LENGTH)
    return false;
  std::array<uint8_t, 4> size{};
  writeunsigned28(static_cast<uint32_t>(body.size()), size);
  std::string header{'I', 'D', '3', 4, 0, 0};
  header.append(size.begin(), size.end());
  ID3Stream.Write(header.data(), header.size());
  ID3Stream.Write(body.data(), body.size());
  return ID3Stream.Status == stOk;
}

}  // namespace

bool WriteChildNodes(TWriterHandle *ID3Writer, TDOMNode *node)
{
  for (TDOMNode *frame : FrameElements(node)) {
    const TWriterElementId id{frame->nodeName.c_str(), 0};
    if (ID3V2WriterBeginElement(ID3Writer, BLOCK_CHUNK_TYPE, id, nullptr) != WRITER_STATUS_OK)
      return false;
    const std::string data = ElementData(frame);
    if (!data.empty() && ID3V2WriteOctetString(ID3Writer, data.data(), data.size()) != WRITER_STATUS_OK)
      return false;
    if (ID3V2WriterEndElement(ID3Writer, id) != WRITER_STATUS_OK)
      return false;
  }
  return true;
}

bool WriteID3Node(TStream &ID3Stream, TDOMNode *RootNode)
{
  TWriterHandle *writer = ID3V2WriterInitStream(&ID3Stream, 0);
  if (writer == nullptr)
    return false;
  const bool written = WriteChildNodes(writer, RootNode);
  return ID3V2WriterDone(writer) == WRITER_STATUS_OK && written && ID3Stream.Status == stOk;
}

bool WriteID3Metadata(TStream *InID3Stream, TStream &OutID3Stream, const tmetadata &metadata, const tfileinfo &,
                      const std::string &comment)
{
  try {
    std::unique_ptr<TID3V2NodeReader> reader;
    std::unique_ptr<TDOMDocument> fresh;
    TDOMDocument *doc = nullptr;
    tmetadata old;
    uint8_t version = ID3V2_SUPPORTED_VERSION;
    if (InID3Stream != nullptr) {
      const int64_t pos = InID3Stream->GetPos();
      if (pos < 0)
        return false;
      InID3Stream->Seek(0);
      old = OldTagValues(*InID3Stream);
      InID3Stream->Seek(0);
      reader = std::make_unique<TID3V2NodeReader>(InID3Stream, true);
      reader->Parse();
      // A tag that promises more bytes than the stream holds leaves it in a
      // read error; the caller still gets its stream back where it was.
      const bool readWhole = InID3Stream->Status == stOk;
      if (!readWhole)
        InID3Stream->Reset();
      InID3Stream->Seek(pos);
      version = CarriedVersion(*reader);
      if (version == 0 || !readWhole)
        return false;
      doc = reader->GetRootNode();
    } else {
      fresh = std::make_unique<TDOMDocument>();
      doc = fresh.get();
    }
    UpdateFrames(doc, metadata, old, version, comment);
    return version == 4 ? WriteID3V24Node(OutID3Stream, doc) : WriteID3Node(OutID3Stream, doc);
  } catch (const EDOMException &) {
    return false;
  }
}

// ---- The driver --------------------------------------------------------------

tdhandle id3_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int id3_close(tdhandle fdh) { return driver_close(fdh); }

int id3_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

namespace {

// The fields of the XMP packet a PRIV frame carried fill only what the frames
// left empty; a packet the XMP reader faults on adds nothing.
void CompleteFromPacket(const std::vector<uint8_t> &packet, tmetadata &md)
{
  TMemoryStream stream(static_cast<int64_t>(packet.size()), 0);
  stream.Write(packet.data(), packet.size());
  stream.Seek(0);
  if (stream.Status != stOk)
    return;
  TXMPReader reader(&stream, ENCODING_UTF32, false);
  reader.Parse();
  if (reader.ErrorCode != ok)
    return;
  tmetadata fromPacket;
  tfileinfo unused;
  SetXMPMetadata(reader, fromPacket, unused);
  CompleteMetadata(fromPacket, md);
}

}  // namespace

int id3_readinfo(tdhandle fdh)
{
  const int begin = driver_readinfo_begin(fdh, false);
  if (begin != FILE_STATUS_NOTTYPE)
    return begin;
  TBufStream stream(fdh->fname, stOpenRead, 1024);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  int64_t offset = 0, size = 0;
  if (ExtractID3V2(stream, offset, size)) {
    // The tag starts the file, so the processor walks it where it lies; it
    // never reads past the tag or the file.
    TID3V2Processor processor(&stream, true);
    processor.Parse();
    if (processor.ErrorCode == ok) {
      StoreProcessorValues(processor, fdh->metadata);
      if (!processor.xmpData.empty())
        CompleteFromPacket(processor.xmpData, fdh->metadata);
    }
    return FILE_STATUS_OK;
  }
  tmetadata v1;
  if (ExtractID3V1(stream, v1)) {
    CompleteMetadata(v1, fdh->metadata);
    return FILE_STATUS_OK;
  }
  return FILE_STATUS_NOTTYPE;
}

}  // namespace qiv
