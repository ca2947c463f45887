#include "filelib/metadata/exmp.h"

#include <algorithm>
#include <string_view>

#include "common/charsets.h"
#include "common/files.h"
#include "common/unicode.h"
#include "filelib/metadata/xmp.h"
#include "filestreams/strsrch.h"

namespace qiv {

namespace {

constexpr std::string_view PACKET_HEADER = "<?xpacket begin=";
constexpr std::string_view PACKET_TRAILER = "<?xpacket end";
constexpr std::string_view PACKET_ID = "W5M0MpCehiHzreSzNTczkc9d";
constexpr std::string_view ID_ATTRIBUTE = " id=";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
constexpr std::size_t CHUNK_SIZE = 65536;
// Bytes kept before the scan position, so that the bytes before a match can
// be looked at.
constexpr std::size_t LOOK_BEHIND = 4;

enum class TScan { Found, End, TooLong };

// The byte forms of a packet's markup: UTF-8, the standard's own, and UTF-16
// in either byte order.
struct TForm {
  int32_t encoding;
  std::size_t unit;  // bytes of one ASCII character
  bool bigendian;
};
constexpr TForm UTF8_FORM{CHAR_ENCODING_UTF8, 1, false};
constexpr TForm UTF16BE_FORM{CHAR_ENCODING_UTF16BE, 2, true};
constexpr TForm UTF16LE_FORM{CHAR_ENCODING_UTF16LE, 2, false};

// ASCII text in the bytes of form.
std::string Encoded(std::string_view ascii, const TForm &form)
{
  std::string out;
  for (char c : ascii) {
    if (form.unit == 2 && form.bigendian)
      out += '\0';
    out += c;
    if (form.unit == 2 && !form.bigendian)
      out += '\0';
  }
  return out;
}

// "?xpacket begin=" in UTF-16 without the zero bytes at either end: the
// same bytes in both byte orders, found by one search.
const std::string &UTF16HeaderCore()
{
  static const std::string core = [] {
    std::string le = Encoded(PACKET_HEADER.substr(1), UTF16LE_FORM);
    return le.substr(0, le.size() - 1);
  }();
  return core;
}

// UTF-16 bytes of form as UTF-8; false when they are not well-formed.
bool UTF16ToUTF8(std::string_view bytes, const TForm &form, std::string &out)
{
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto hi = static_cast<uint8_t>(bytes[form.bigendian ? i : i + 1]);
    auto lo = static_cast<uint8_t>(bytes[form.bigendian ? i + 1 : i]);
    units += static_cast<char16_t>(hi << 8 | lo);
  }
  out.clear();
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      return false;
    std::string one;
    if (convertUCS4toUTF8(c, one) != UNICODE_ERR_OK)
      return false;
    out += one;
  }
  return true;
}

// Reads a stream forward in chunks and finds patterns in it, keeping in
// memory only what has not been passed yet (and a few bytes before it).
class TPacketScanner {
public:
  explicit TPacketScanner(TStream &in) : in_(in), left_(in.GetSize() - in.GetPos()) {}

  // Stream bytes passed so far: the offset of the next byte.
  int64_t Offset() const { return consumed_ + static_cast<int64_t>(pos_); }

  // Moves past the next occurrence of pattern that starts a whole number of
  // units after origin (an offset). The bytes passed over before it are
  // appended to passed, when given; End when the bytes end first (passed
  // then holds the rest), TooLong when passed would grow beyond limit.
  TScan SkipPast(std::string_view pattern, std::string *passed, int64_t limit, int64_t origin = 0,
                 std::size_t unit = 1)
  {
    TStringSearch search;
    search.Prepare(pattern, "", false);
    for (;;) {
      std::string_view view = std::string_view(buf_).substr(pos_);
      if (const char *hit = search.Search(view)) {
        auto count = static_cast<std::size_t>(hit - view.data());
        // A match across two characters is no match: go on after its first byte.
        const bool aligned = (Offset() + static_cast<int64_t>(count) - origin) % static_cast<int64_t>(unit) == 0;
        const std::size_t step = aligned ? count : count + 1;
        if (!Keep(view.substr(0, step), passed, limit))
          return TScan::TooLong;
        pos_ += step;
        if (!aligned)
          continue;
        pos_ += pattern.size();
        return TScan::Found;
      }
      // The last bytes may begin a match that the next chunk completes.
      std::size_t count = view.size() - std::min(view.size(), pattern.size() - 1);
      if (!Keep(view.substr(0, count), passed, limit))
        return TScan::TooLong;
      pos_ += count;
      Drop();
      if (!Fill())
        return Keep(std::string_view(buf_).substr(pos_), passed, limit) ? TScan::End : TScan::TooLong;
    }
  }

  // Moves past the first occurrence of either pattern; which tells which.
  TScan SkipPastEither(std::string_view first, std::string_view second, int &which)
  {
    TStringSearch searches[2];
    searches[0].Prepare(first, "", false);
    searches[1].Prepare(second, "", false);
    const std::size_t keep = std::max(first.size(), second.size()) - 1;
    for (;;) {
      std::string_view view = std::string_view(buf_).substr(pos_);
      const char *hits[2] = {searches[0].Search(view), searches[1].Search(view)};
      if (hits[0] || hits[1]) {
        which = !hits[0] || (hits[1] && hits[1] < hits[0]) ? 1 : 0;
        pos_ += static_cast<std::size_t>(hits[which] - view.data()) + (which == 0 ? first : second).size();
        return TScan::Found;
      }
      pos_ += view.size() - std::min(view.size(), keep);
      Drop();
      if (!Fill())
        return TScan::End;
    }
  }

  // Up to count bytes from the scan position (fewer at the end of the bytes).
  std::string_view Ahead(std::size_t count)
  {
    while (buf_.size() - pos_ < count && Fill()) {
    }
    return std::string_view(buf_).substr(pos_, count);
  }

  // Up to count bytes before the scan position, of the few kept.
  std::string_view Behind(std::size_t count) const
  {
    std::size_t n = std::min(count, pos_);
    return std::string_view(buf_).substr(pos_ - n, n);
  }

  // Moves on by count bytes of those Ahead gave.
  void Skip(std::size_t count) { pos_ = std::min(buf_.size(), pos_ + count); }

  bool Failed() const { return in_.Status != stOk; }

private:
  static bool Keep(std::string_view bytes, std::string *passed, int64_t limit)
  {
    if (!passed)
      return true;
    if (static_cast<int64_t>(passed->size() + bytes.size()) > limit)
      return false;
    passed->append(bytes);
    return true;
  }

  // Forgets the bytes passed, but the last few.
  void Drop()
  {
    std::size_t drop = pos_ - std::min(pos_, LOOK_BEHIND);
    buf_.erase(0, drop);
    pos_ -= drop;
    consumed_ += static_cast<int64_t>(drop);
  }

  // Appends the next chunk; false at the end of the bytes or on a read error.
  bool Fill()
  {
    if (left_ <= 0 || Failed())
      return false;
    std::size_t count = static_cast<std::size_t>(std::min<int64_t>(left_, CHUNK_SIZE));
    std::size_t at = buf_.size();
    buf_.resize(at + count);
    in_.Read(buf_.data() + at, count);
    if (Failed()) {
      buf_.resize(at);
      return false;
    }
    left_ -= static_cast<int64_t>(count);
    return true;
  }

  TStream &in_;
  int64_t left_;          // bytes of the stream not yet read
  std::string buf_;       // read, from a few bytes before the first not yet passed
  std::size_t pos_ = 0;   // the first byte not yet passed
  int64_t consumed_ = 0;  // stream bytes before buf_[0]
};

// A header (in UTF-8) that names the packet and holds valid text.
bool IsPacketHeader(const std::string &header)
{
  return header.find(PACKET_ID) != std::string::npos && header.find(ID_ATTRIBUTE) != std::string::npos &&
         utf8_islegal(header);
}

// Whether the header's begin value is the byte-order mark.
bool BeginsWithMark(const std::string &header)
{
  std::string_view rest(header);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_of("\"'") + 1));
  return rest.starts_with(BYTE_ORDER_MARK);
}

// A UTF-16 header whose "?xpacket begin=" the scan has just passed, read in
// one byte order: its text up to the ">" in UTF-8, and the bytes from the scan
// position to the end of that ">".
struct THeaderReading {
  const TForm *form = nullptr;
  std::string text;
  std::size_t length = 0;
};

// Reads the header in form from the bytes ahead of the scan position; false
// when it is no packet header. cut tells that the bytes ended before its ">".
bool ReadUTF16Header(std::string_view ahead, const TForm &form, THeaderReading &reading, bool &cut)
{
  // The scan stands after "=" less its zero byte (little-endian: before it).
  const std::size_t start = form.bigendian ? 0 : 1;
  const std::string close = Encoded(">", form);
  std::size_t at = start;
  for (; at + close.size() <= ahead.size(); at += 2)
    if (ahead.substr(at, close.size()) == close)
      break;
  if (at + close.size() > ahead.size()) {
    cut = ahead.size() < static_cast<std::size_t>(EXMP_MAX_WRAPPER_SIZE);
    return false;
  }
  reading.form = &form;
  reading.length = at + close.size();
  return UTF16ToUTF8(ahead.substr(start, at - start), form, reading.text) && IsPacketHeader(reading.text);
}

}  // namespace

TEmbeddedPacket ExmpScanStream(TStream &in)
{
  TEmbeddedPacket found;
  TPacketScanner scan(in);
  const std::string &core = UTF16HeaderCore();
  const TForm *form = nullptr;
  int64_t origin = 0;  // offset of the header's "<"
  while (!form) {
    int which = 0;
    if (scan.SkipPastEither(PACKET_HEADER, core, which) != TScan::Found)
      return found;
    if (which == 0) {
      std::string header;
      origin = scan.Offset() - static_cast<int64_t>(PACKET_HEADER.size());
      TScan end = scan.SkipPast(">", &header, EXMP_MAX_WRAPPER_SIZE);
      if (end == TScan::End)
        return found;
      if (end == TScan::Found && IsPacketHeader(header))
        form = &UTF8_FORM;
      continue;
    }
    // UTF-16: "<" before the match in big-endian ("\0<\0") or little-endian
    // ("<\0" and a zero byte after it) order. Both fit a packet next to a
    // zero byte; they then read the same text up to U+00FF, and the begin
    // value's byte-order mark, when there is one, tells them apart.
    const std::string_view before = scan.Behind(core.size() + 3);
    const std::string_view ahead = scan.Ahead(static_cast<std::size_t>(EXMP_MAX_WRAPPER_SIZE) + 2);
    const bool be = before.size() == core.size() + 3 && before.starts_with(std::string_view("\0<\0", 3));
    const bool le = before.size() >= core.size() + 2 && before.substr(before.size() - core.size() - 2, 2) ==
                                                             std::string_view("<\0", 2) &&
                    ahead.starts_with(std::string_view("\0", 1));
    THeaderReading readings[2];
    bool cut = false;
    bool good[2] = {be && ReadUTF16Header(ahead, UTF16BE_FORM, readings[0], cut),
                    le && ReadUTF16Header(ahead, UTF16LE_FORM, readings[1], cut)};
    if (!good[0] && !good[1]) {
      if (cut)
        return found;
      continue;
    }
    const int chosen = good[0] && (!good[1] || !BeginsWithMark(readings[1].text)) ? 0 : 1;
    form = readings[chosen].form;
    origin = scan.Offset() - static_cast<int64_t>(core.size() + (chosen == 0 ? 3 : 2));
    scan.Skip(readings[chosen].length);
  }
  found.encoding = form->encoding;
  TScan body = scan.SkipPast(Encoded(PACKET_TRAILER, *form), &found.content, EXMP_MAX_PACKET_SIZE, origin, form->unit);
  if (body == TScan::TooLong || scan.Failed()) {
    found.content.clear();
    found.status = body == TScan::TooLong ? FILE_STATUS_TOOLONG : FILE_STATUS_NOTTYPE;
    return found;
  }
  if (body == TScan::End)
    return found;
  std::string trailer;
  if (scan.SkipPast(Encoded(">", *form), &trailer, EXMP_MAX_WRAPPER_SIZE, origin, form->unit) != TScan::Found) {
    found.content.clear();
    return found;
  }
  found.status = FILE_STATUS_OK;
  return found;
}

tdhandle exmp_open(const std::string &fname, int fmode) { return file_open(fname, fmode); }

int exmp_close(tdhandle fdh) { return file_close(fdh); }

int exmp_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  int result = file_getmetadata(fdh, metadata);
  if (result == FILE_STATUS_OK)
    metadata = fdh->metadata;
  return result;
}

int exmp_readinfo(tdhandle fdh)
{
  int result = file_readinfo(fdh, false);
  if (result != FILE_STATUS_OK)
    return result;
  if (!AnsiFileExists(fdh->fname))
    return FILE_STATUS_NORESOURCE;
  TBufStream in(fdh->fname, stOpenRead, 4096);
  if (in.Status != stOk)
    return FILE_STATUS_NOTTYPE;
  TEmbeddedPacket packet = ExmpScanStream(in);
  if (packet.content.empty())
    return packet.status;
  TMemoryStream stream(static_cast<int64_t>(packet.content.size()), 0);
  stream.Write(packet.content.data(), packet.content.size());
  stream.Seek(0);
  if (stream.Status != stOk)
    return FILE_STATUS_NOMEMORY;
  // Errors in the packet do not stop its reading: what it holds is taken.
  TXMPReader reader(&stream, ENCODING_UTF32, false);
  reader.encoding = packet.encoding;
  reader.Parse();
  SetXMPMetadata(reader, fdh->metadata, fdh->fileinfo);
  return packet.status;
}

}  // namespace qiv
