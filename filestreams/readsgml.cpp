#include "filestreams/readsgml.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/charsets.h"
#include "common/system.h"
#include "common/utils.h"
#include "filestreams/sgml.h"
#include "filestreams/xmlutils.h"

namespace qiv {

namespace {

constexpr ucs4char CR = 0x0D;
constexpr ucs4char LF = 0x0A;
constexpr ucs4char NEL = 0x85;
constexpr ucs4char LINE_SEPARATOR = 0x2028;

// Input read at a time by the decoding pass; by a walk that may end early,
// which decodes only as far as it reads, less.
constexpr std::size_t CHUNK_BYTES = 65536;
constexpr std::size_t EARLY_END_CHUNK_BYTES = 8192;
// Most bytes one character takes in any encoding.
constexpr std::size_t MAX_CHAR_BYTES = 6;

// Subtracted after accumulating a UTF-8 sequence of 1 to 6 bytes.
constexpr uint32_t UTF8Offsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                     0x03C82080, 0xFA082080, 0x82082080};

// The fewest bytes a character of the encoding takes.
int64_t MinCharBytes(int32_t enc)
{
  switch (enc) {
  case CHAR_ENCODING_UTF32BE:
  case CHAR_ENCODING_UTF32LE: return 4;
  case CHAR_ENCODING_UTF16LE:
  case CHAR_ENCODING_UTF16BE: return 2;
  default: return 1;
  }
}

uint32_t Unit16(const uint8_t *p, bool big) { return big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]; }

uint32_t Unit32(const uint8_t *p, bool big)
{
  return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
             : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Decodes one character of encoding enc at p, of which n bytes are there, and
// answers the bytes it takes; 0 when it needs more than n. In UTF-8 a byte
// that cannot start a character, and a sequence cut short by a byte that does
// not continue it, become U+FFFD with malformed set: the byte that broke the
// sequence is not taken with it, so that the markup after a stray byte stays
// markup. A UTF-16 high surrogate without its low half stands alone. table
// maps the bytes of a one-byte set (nullptr: each byte is its own code point).
std::size_t DecodeChar(const uint8_t *p, std::size_t n, int32_t enc, const charsettable *table,
                       ucs4char &c, bool &malformed)
{
  malformed = false;
  switch (enc) {
  case CHAR_ENCODING_UTF8: {
    if (n == 0)
      return 0;
    if (p[0] < 0x80) {
      c = p[0];
      return 1;
    }
    std::size_t len = static_cast<std::size_t>(utf8_sizeencoding(p[0]));
    // A continuation byte where a character should start stands alone.
    std::size_t taken = len == 1 ? 1 : 0;
    for (std::size_t k = 1; taken == 0 && k < len; ++k) {
      if (k >= n)
        return 0;
      if ((p[k] & 0xC0) != 0x80)
        taken = k;
    }
    if (taken > 0) {
      c = UNI_REPLACEMENT_CHAR;
      malformed = true;
      return taken;
    }
    uint32_t v = 0;
    for (std::size_t k = 0; k + 1 < len; ++k)
      v = (v + p[k]) << 6;
    v += p[len - 1];
    v -= UTF8Offsets[len - 1];
    c = v > 0x7FFFFFFF ? UNI_REPLACEMENT_CHAR : v;
    return len;
  }
  case CHAR_ENCODING_UTF32BE:
  case CHAR_ENCODING_UTF32LE:
    if (n < 4)
      return 0;
    c = Unit32(p, enc == CHAR_ENCODING_UTF32BE);
    return 4;
  case CHAR_ENCODING_UTF16LE:
  case CHAR_ENCODING_UTF16BE: {
    bool big = enc == CHAR_ENCODING_UTF16BE;
    if (n < 2)
      return 0;
    c = Unit16(p, big);
    if (utf16_sizeencoding(static_cast<ucs2char>(c)) == 2)
      return 2;
    if (n < 4)
      return 0;
    uint32_t low = Unit16(p + 2, big);
    if (low < UNI_SUR_LOW_START || low > UNI_SUR_LOW_END)
      return 2;
    c = (c - UNI_SUR_HIGH_START) * 1024 + (low - UNI_SUR_LOW_START) + 0x10000;
    return 4;
  }
  case CHAR_ENCODING_UNKNOWN:
  case CHAR_ENCODING_BYTE:
    if (n == 0)
      return 0;
    c = p[0];
    if (table && (*table)[p[0]] != UNKNOWN_CODEPOINT)
      c = (*table)[p[0]];
    return 1;
  default:
    Assert(false, "readsgml", 1412);
    return 0;
  }
}

// Code points U+D800 and above may be invalid; those below never are.
bool MaybeInvalid(ucs4char c) { return c >= UNI_SUR_HIGH_START && !ucs4_isvalid(c); }

// The ISO-8859-1 form of s, characters above 255 as "\u" escapes; false
// when there was such a character.
bool ToISO8859_1(std::u32string_view s, std::string &out)
{
  out.clear();
  bool all = true;
  for (ucs4char c : s) {
    if (c <= 0xFF) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\u" + hexstr(c, 8);
      all = false;
    }
  }
  return all;
}

std::string ToUTF8(std::u32string_view s)
{
  return ucs4_viewtoutf8(s.substr(0, ucs4string::capacity));
}

void Assign(ucs4string &dst, std::u32string_view s)
{
  dst.setlength(0);
  for (ucs4char c : s)
    if (!dst.append(c))
      return;
}

}  // namespace

// --- TTAGCollection ---

void TTAGCollection::Clear()
{
  items_.clear();
  names_.clear();
  index_.clear();
  ids_.clear();
}

TTAGCollection::TNameIndex *TTAGCollection::Find(std::string_view name)
{
  auto it = ids_.find(name);
  return it == ids_.end() ? nullptr : &index_[it->second];
}

void TTAGCollection::Reserve(int64_t count)
{
  items_.reserve(static_cast<std::size_t>(std::clamp<int64_t>(count, 0, MaxCollectionSize)));
}

void TTAGCollection::AddStart(std::string_view name, int64_t startoffset)
{
  auto it = ids_.find(name);
  uint32_t id;
  if (it != ids_.end()) {
    id = it->second;
  } else {
    id = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    index_.emplace_back();
    ids_.emplace(names_.back(), id);
  }
  auto i = static_cast<uint32_t>(items_.size());
  items_.push_back(ttagitem{startoffset, -1, id, NONE});
  TNameIndex &x = index_[id];
  if (x.last == NONE)
    x.first = i;
  else
    items_[x.last].next = i;
  x.last = i;
  x.unmatched.push_back(i);
}

bool TTAGCollection::MatchEnd(std::string_view name, int64_t endoffset)
{
  TNameIndex *x = Find(name);
  if (!x || x->unmatched.empty())
    return false;
  ttagitem &item = items_[x->unmatched.back()];
  x->unmatched.pop_back();
  item.size = endoffset - item.startoffset;
  return true;
}

const ttagitem *TTAGCollection::DeliverStart(std::string_view name)
{
  TNameIndex *x = Find(name);
  if (!x)
    return nullptr;
  if (!x->delivering) {
    x->undelivered = x->first;
    x->delivering = true;
  }
  if (x->undelivered == NONE)
    return nullptr;
  uint32_t i = x->undelivered;
  x->undelivered = items_[i].next;
  x->open.push_back(i);
  return &items_[i];
}

const ttagitem *TTAGCollection::CloseDelivered(std::string_view name)
{
  TNameIndex *x = Find(name);
  if (!x || x->open.empty())
    return nullptr;
  uint32_t i = x->open.back();
  x->open.pop_back();
  return &items_[i];
}

// --- TDecodedText ---

namespace {
// The character storage a text of this thread gave back, up to a size:
// documents are read one after another, and a new block for each would be
// taken from the system and faulted in anew every time.
constexpr std::size_t SPARE_TEXT_BYTES = std::size_t{1} << 20;
thread_local std::vector<uint8_t> t_sparechars;
}  // namespace

TDecodedText::TDecodedText(int32_t charsize) : CharSize(charsize), shift_(charsize == 4 ? 2 : 0)
{
  chars_.swap(t_sparechars);
  chars_.clear();
}

TDecodedText::~TDecodedText()
{
  if (chars_.capacity() <= SPARE_TEXT_BYTES && chars_.capacity() > t_sparechars.capacity()) {
    chars_.clear();
    chars_.swap(t_sparechars);
  }
}

void TDecodedText::Read(void *Buf, std::size_t Count)
{
  auto *dst = static_cast<uint8_t *>(Buf);
  if (Status != stOk || Count > static_cast<uint64_t>(StreamSize - Position)) {
    if (Status == stOk)
      Error(stReadError, 0);
    if (Count > 0)
      std::memset(dst, 0, Count);
    return;
  }
  if (width_ == CharSize) {
    if (Count > 0)
      std::memcpy(dst, chars_.data() + Position, Count);
  } else {
    // Held narrower than seen: each character widened, taking the bytes the
    // read covers.
    for (std::size_t done = 0; done < Count;) {
      int64_t pos = Position + static_cast<int64_t>(done);
      int64_t charstart = pos - pos % CharSize;
      ucs4char c = CharAt(charstart);
      uint8_t bytes[4];
      std::memcpy(bytes, &c, sizeof bytes);
      auto from = static_cast<std::size_t>(pos - charstart);
      std::size_t n = std::min(Count - done, static_cast<std::size_t>(CharSize) - from);
      std::memcpy(dst + done, bytes + from, n);
      done += n;
    }
  }
  Position += static_cast<int64_t>(Count);
}

void TDecodedText::Write(const void *Buf, std::size_t Count)
{
  if (Status != stOk)
    return;
  if (Count > static_cast<uint64_t>(MaxSize - Position)) {
    Error(stWriteError, 0);
    return;
  }
  // Bytes written may be any part of a character: hold the visible form.
  Widen(CharSize);
  auto end = static_cast<std::size_t>(Position) + Count;
  if (end > chars_.size())
    chars_.resize(end);
  if (Count > 0)
    std::memcpy(chars_.data() + Position, Buf, Count);
  Position = static_cast<int64_t>(end);
  StreamSize = static_cast<int64_t>(chars_.size());
}

void TDecodedText::Truncate()
{
  if (Status != stOk)
    return;
  Widen(CharSize);
  chars_.resize(static_cast<std::size_t>(Position));
  StreamSize = Position;
}

void TDecodedText::Widen(int width)
{
  if (width <= width_)
    return;
  const auto count = static_cast<std::size_t>(StreamSize >> shift_);
  std::vector<uint8_t> wide;
  wide.reserve(std::max<std::size_t>(count, static_cast<std::size_t>(reserved_)) * width);
  wide.resize(count * width);
  for (std::size_t i = 0; i < count; ++i) {
    ucs4char c = CharAt(static_cast<int64_t>(i) << shift_);
    if (width == 2) {
      auto v = static_cast<uint16_t>(c);
      std::memcpy(&wide[2 * i], &v, sizeof v);
    } else {
      std::memcpy(&wide[4 * i], &c, sizeof c);
    }
  }
  chars_.swap(wide);
  width_ = width;
}

bool TDecodedText::Append(ucs4char c)
{
  if (StreamSize > MaxSize - CharSize)
    return false;
  if (CharSize == 1)
    c &= 0xFF;
  if (c > 0xFF && width_ < 4)
    Widen(c > 0xFFFF ? 4 : 2);
  if (width_ == 1) {
    chars_.push_back(static_cast<uint8_t>(c));
  } else {
    uint8_t bytes[4];
    if (width_ == 2) {
      auto v = static_cast<uint16_t>(c);
      std::memcpy(bytes, &v, sizeof v);
    } else {
      std::memcpy(bytes, &c, sizeof c);
    }
    chars_.insert(chars_.end(), bytes, bytes + width_);
  }
  StreamSize += CharSize;
  Position = StreamSize;
  return true;
}

bool TDecodedText::AppendBytes(const uint8_t *p, std::size_t n)
{
  if (static_cast<int64_t>(n) > (MaxSize - StreamSize) / CharSize)
    return false;
  if (width_ == 1) {
    chars_.insert(chars_.end(), p, p + n);
    StreamSize += static_cast<int64_t>(n) * CharSize;
    Position = StreamSize;
    return true;
  }
  for (std::size_t i = 0; i < n; ++i)
    Append(p[i]);
  return true;
}

void TDecodedText::Reserve(int64_t count)
{
  reserved_ = std::clamp<int64_t>(count, 0, MaxSize / CharSize);
  chars_.reserve(static_cast<std::size_t>(reserved_ * width_));
}

int64_t TDecodedText::Find(ucs4char c, int64_t pos) const
{
  const uint8_t *base = chars_.data();
  const std::size_t size = chars_.size();
  std::size_t i = static_cast<std::size_t>(pos >> shift_) * width_;
  if (width_ == 1 && c <= 0xFF) {
    const void *hit = i < size ? std::memchr(base + i, static_cast<int>(c), size - i) : nullptr;
    return hit ? (static_cast<const uint8_t *>(hit) - base) << shift_ : StreamSize;
  }
  // Look for the low byte, then check that it starts the character.
  const auto low = static_cast<uint8_t>(c);
  while (i < size) {
    const void *hit = std::memchr(base + i, low, size - i);
    if (!hit)
      break;
    auto at = static_cast<std::size_t>(static_cast<const uint8_t *>(hit) - base);
    std::size_t start = at - at % width_;
    auto found = static_cast<int64_t>(start / width_) << shift_;
    if (CharAt(found) == c)
      return found;
    i = start + width_;
  }
  return StreamSize;
}

void TDecodedText::Cut(int64_t size)
{
  if (size < 0 || size >= StreamSize)
    return;
  chars_.resize(static_cast<std::size_t>(size >> shift_) * static_cast<std::size_t>(width_));
  StreamSize = size;
  Position = std::min(Position, size);
}

void TDecodedText::Clear()
{
  chars_.clear();
  width_ = 1;
  StreamSize = 0;
  Position = 0;
  Status = stOk;
}

// --- Input decoding ---

// Reads the input from InitialPos in pieces and hands out its characters,
// with a few characters of look-ahead that can be given back. Reading past
// the input's end raises BlockIOError (fatal).
class TInputDecoder {
public:
  TInputDecoder(TSGMLReader &reader, int32_t enc, std::size_t chunk)
      : r_(reader), enc_(enc), plain_(AsciiBytes(enc, reader.bytetable_))
  {
    bufstart_ = r_.InitialPos;
    remaining_ = std::max<int64_t>(r_.StreamGetSize() - r_.InitialPos, 0);
    total_ = remaining_;
    buf_.resize(static_cast<std::size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(chunk))) + MAX_CHAR_BYTES);
    r_.StreamSeek(r_.InitialPos);
  }

  int64_t InputBytes() const { return total_; }

  // The next character; false at the end of the input or once the walk halted.
  bool Next(ucs4char &c)
  {
    if (!pushed_.empty()) {
      c = pushed_.back().c;
      r_.inputpos_ = pushed_.back().end;
      pushed_.pop_back();
      return true;
    }
    if (r_.halted_)
      return false;
    bool malformed = false;
    std::size_t n = pos_ < end_ ? DecodeChar(&buf_[pos_], end_ - pos_, enc_, r_.bytetable_, c, malformed) : 0;
    if (n == 0) {
      if (pos_ == end_ && remaining_ == 0)
        return false;
      if (!Refill() ||
          (n = DecodeChar(&buf_[pos_], end_ - pos_, enc_, r_.bytetable_, c, malformed)) == 0) {
        if (!r_.halted_)
          PastEnd();
        return false;
      }
    }
    const uint8_t lead = buf_[pos_];
    pos_ += n;
    r_.inputpos_ = bufstart_ + static_cast<int64_t>(pos_);
    if (malformed)
      r_.ErrorAt(r_.inputpos_, SEVERITY_WARNING, BlockCorrupt, hexstr(lead, 2));
    else if (MaybeInvalid(c))
      r_.ErrorAt(r_.inputpos_, SEVERITY_WARNING, BlockCorrupt, hexstr(c, 8));
    return true;
  }

  // Appends to out the run of input characters up to the next one that the
  // decoding pass treats specially (a line end, a "<", a code point above
  // U+007F); false when there is none at hand. Only one-byte encodings whose
  // first 128 bytes are ASCII take this road.
  bool CopyPlainRun(TDecodedText &out)
  {
    if (!plain_ || !pushed_.empty() || r_.halted_)
      return false;
    std::size_t start = pos_;
    while (pos_ < end_ && IsPlain(buf_[pos_]))
      ++pos_;
    if (pos_ == start)
      return false;
    if (!out.AppendBytes(&buf_[start], pos_ - start)) {
      pos_ = start;
      return false;
    }
    r_.inputpos_ = bufstart_ + static_cast<int64_t>(pos_);
    return true;
  }

  // Gives c back: the next Next answers it again.
  void PushBack(ucs4char c) { pushed_.push_back({c, r_.inputpos_}); }

  // Reading went past the input's end.
  void PastEnd()
  {
    r_.ErrorAt(bufstart_ + static_cast<int64_t>(end_), SEVERITY_FATAL_ERROR, BlockIOError, "");
    r_.halted_ = true;
  }

private:
  // Moves the unread bytes to the front and reads more; false when there is
  // nothing more or the stream failed.
  bool Refill()
  {
    if (remaining_ == 0)
      return false;
    std::size_t left = end_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, left);
    bufstart_ += static_cast<int64_t>(pos_);
    pos_ = 0;
    auto n = static_cast<std::size_t>(std::min<int64_t>(remaining_, buf_.size() - left));
    r_.StreamRead(buf_.data() + left, n);
    end_ = left + n;
    remaining_ -= static_cast<int64_t>(n);
    if (r_.Stream->Status != stOk) {
      r_.halted_ = true;
      return false;
    }
    return true;
  }

  static bool IsPlain(uint8_t b) { return b < 0x80 && b != '<' && b != CR; }

  // Bytes below 0x80 stand for themselves in the encoding.
  static bool AsciiBytes(int32_t enc, const charsettable *table)
  {
    if (enc == CHAR_ENCODING_UTF8)
      return true;
    if (enc != CHAR_ENCODING_BYTE && enc != CHAR_ENCODING_UNKNOWN)
      return false;
    for (unsigned b = 0; table && b < 0x80; ++b)
      if ((*table)[b] != b && (*table)[b] != UNKNOWN_CODEPOINT)
        return false;
    return true;
  }

  struct TPushed {
    ucs4char c;
    int64_t end;
  };
  TSGMLReader &r_;
  const int32_t enc_;
  const bool plain_;  // CopyPlainRun may copy bytes as they are
  std::vector<uint8_t> buf_;
  std::size_t pos_ = 0, end_ = 0;  // unread bytes of buf_
  int64_t bufstart_ = 0;           // input position of buf_[0]
  int64_t remaining_ = 0;          // input bytes not yet read into buf_
  int64_t total_ = 0;
  std::vector<TPushed> pushed_;    // given back, the next one last
};

namespace {

// LF for a line end (CR, CR LF, CR NEL, NEL, LINE SEPARATOR; the second
// character of a pair is taken from in), otherwise c.
ucs4char LineEnd(TInputDecoder &in, ucs4char c)
{
  if (c == CR) {
    ucs4char d;
    if (in.Next(d) && d != LF && d != NEL)
      in.PushBack(d);
    return LF;
  }
  return c == NEL || c == LINE_SEPARATOR ? LF : c;
}

}  // namespace

// --- TSGMLReader ---

TSGMLReader::TSGMLReader(TStream *aStream, int32_t _encode, bool checksig)
    : TSGMLReader(aStream, _encode, checksig, false)
{
}

TSGMLReader::TSGMLReader(TStream *aStream, int32_t _encode, bool checksig, bool xml)
    : TBlockReader(aStream, checksig), output_encoding(_encode),
      OutStream(_encode == ENCODING_ISO_8859_1 ? 1 : 4),
      sizeofchar(_encode == ENCODING_ISO_8859_1 ? 1 : 4),
      xml_(xml)
{
}

namespace {
// The attribute entries a reader of this thread gave back: large, and made
// again for every document read otherwise (zeroed, and faulted in anew).
thread_local std::unique_ptr<TAttributeinformation> t_spareattributes;
}  // namespace

TSGMLReader::~TSGMLReader()
{
  if (Attributeinformation && !t_spareattributes)
    t_spareattributes = std::move(Attributeinformation);
}

bool TSGMLReader::DataIsBigEndian()
{
  return false;
}

bool TSGMLReader::IsSpace(ucs4char c) const
{
  return xml_ ? iswhitespace(c) : ucs4_iswhitespace(c);
}

bool TSGMLReader::ErrorAt(int64_t pos, uint16_t severity, int32_t code, const std::string &related)
{
  int64_t saved = Stream->GetPos();
  Stream->Seek(pos);
  bool answer = Error(severity, code, related);
  if (saved >= 0)
    Stream->Seek(saved);
  return answer;
}

// --- Character input and output ---

ucs4char TSGMLReader::ReadChar(int32_t aencoding)
{
  // The first unit tells how many bytes follow.
  uint8_t b[MAX_CHAR_BYTES] = {};
  const auto first = static_cast<std::size_t>(MinCharBytes(aencoding));
  StreamRead(b, first);
  std::size_t have = first;
  if (aencoding == CHAR_ENCODING_UTF8)
    have = static_cast<std::size_t>(utf8_sizeencoding(b[0]));
  else if ((aencoding == CHAR_ENCODING_UTF16LE || aencoding == CHAR_ENCODING_UTF16BE) &&
           utf16_sizeencoding(static_cast<ucs2char>(Unit16(b, aencoding == CHAR_ENCODING_UTF16BE))) == 4)
    have = 4;
  StreamRead(b + first, have - first);
  ucs4char c = 0;
  bool malformed = false;
  std::size_t used = DecodeChar(b, have, aencoding, bytetable_, c, malformed);
  if (used < have)  // a high surrogate alone, a broken sequence: the rest is read again
    StreamSeek(StreamGetPos() - static_cast<int64_t>(have - used));
  BytesRead = static_cast<int32_t>(used);
  if (malformed)
    Error(SEVERITY_WARNING, BlockCorrupt, hexstr(b[0], 2));
  else if (MaybeInvalid(c))
    Error(SEVERITY_WARNING, BlockCorrupt, hexstr(c, 8));
  return c;
}

void TSGMLReader::UnReadChar()
{
  StreamSeek(StreamGetPos() - BytesRead);
}

void TSGMLReader::WriteOutChar(ucs4char c)
{
  if (output_encoding != ENCODING_UTF32 && output_encoding != ENCODING_ISO_8859_1) {
    Error(SEVERITY_ERROR, Unsupported, "");
    return;
  }
  PutOut(c);
}

void TSGMLReader::UnReadOutChar()
{
  OutStream.Position = std::max<int64_t>(OutStream.Position - OutStream.CharSize, 0);
}

ucs4char TSGMLReader::ReadOutChar()
{
  return NextOut();
}

ucs4char TSGMLReader::NextOut()
{
  if (OutStream.Position >= OutStream.StreamSize && !DecodeMore()) {
    Error(SEVERITY_ERROR, BlockInvalidFile, "");
    return 0;
  }
  ucs4char c = OutStream.CharAt(OutStream.Position);
  OutStream.Position += OutStream.CharSize;
  return c;
}

bool TSGMLReader::PutOut(ucs4char c)
{
  if (halted_)
    return false;
  if (OutStream.CharSize == 1 && c > 0xFF)
    ErrorAt(inputpos_, SEVERITY_WARNING, Unsupported, hexstr(c, 8));
  if (OutStream.Append(c))
    return true;
  ErrorAt(inputpos_, SEVERITY_FATAL_ERROR, Unsupported, "");
  halted_ = true;
  return false;
}

// --- Signature tests ---

std::vector<uint8_t> TSGMLReader::ReadPrefix(std::size_t max)
{
  int64_t avail = StreamGetSize() - InitialPos;
  if (avail <= 0)
    return {};
  std::vector<uint8_t> prefix(static_cast<std::size_t>(std::min<int64_t>(avail, max)));
  StreamSeek(InitialPos);
  StreamRead(prefix.data(), prefix.size());
  return prefix;
}

int TSGMLReader::DetectByteOrderMark(const std::vector<uint8_t> &p, int utf8mark)
{
  if (p.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    encoding = CHAR_ENCODING_UTF8;
    return utf8mark;
  }
  if (p.size() < 4)
    return -1;
  if (p[0] == 0x00 && p[1] == 0x00 && p[2] == 0xFE && p[3] == 0xFF) {
    encoding = CHAR_ENCODING_UTF32BE;
    return 4;
  }
  if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0x00 && p[3] == 0x00) {
    encoding = CHAR_ENCODING_UTF32LE;
    return 4;
  }
  if (p[0] == 0xFE && p[1] == 0xFF) {
    encoding = CHAR_ENCODING_UTF16BE;
    return 2;
  }
  if (p[0] == 0xFF && p[1] == 0xFE) {
    encoding = CHAR_ENCODING_UTF16LE;
    return 2;
  }
  return -1;
}

bool TSGMLReader::NextPrefixChar(const std::vector<uint8_t> &prefix, std::size_t &offset,
                                 ucs4char &c)
{
  if (offset >= prefix.size())
    return false;
  bool malformed = false;
  std::size_t n = DecodeChar(prefix.data() + offset, prefix.size() - offset, encoding, bytetable_, c, malformed);
  if (n == 0)
    return false;
  offset += n;
  if (malformed)
    ErrorAt(InitialPos + static_cast<int64_t>(offset), SEVERITY_WARNING, BlockCorrupt, hexstr(prefix[offset - n], 2));
  else if (MaybeInvalid(c))
    ErrorAt(InitialPos + static_cast<int64_t>(offset), SEVERITY_WARNING, BlockCorrupt, hexstr(c, 8));
  return true;
}

void TSGMLReader::SavePosition()
{
  oldposition_ = Stream->GetPos();
  if (oldposition_ <= INT32_MAX)
    OldPosition = static_cast<int32_t>(oldposition_);
}

std::string TSGMLReader::ReadFirstNonCommentTag(const std::vector<uint8_t> &prefix,
                                                std::size_t offset)
{
  // Every encoding read here writes "<" with a byte 0x3C: without one the
  // prefix holds no markup, and plain text is not decoded twice for nothing.
  if (offset >= prefix.size() || std::memchr(prefix.data() + offset, '<', prefix.size() - offset) == nullptr)
    return std::string();
  // Characters up to and including the next ">", at most 2048.
  auto readtag = [&]() {
    std::u32string s;
    s.reserve(512);
    ucs4char c;
    while (s.size() < MAX_STRING_LENGTH && NextPrefixChar(prefix, offset, c)) {
      s += c;
      if (c == '>')
        break;
    }
    return s;
  };
  std::u32string tag = readtag();
  if (tag.find(U"<!--") != std::u32string::npos)
    tag = readtag();
  // Every test of the text looks for a tag, which begins with "<": text that
  // does not (the bytes of a binary file, mostly) is not converted.
  const std::u32string_view trimmed = ucs4_trimview(tag);
  if (trimmed.empty() || trimmed.front() != '<')
    return std::string();
  return ucs4_viewtoutf8(trimmed);
}

bool TSGMLReader::IdentifyStream()
{
  bool result = TBlockReader::IdentifyStream();
  if (!Stream || StreamGetSize() - InitialPos < 5)
    return result;
  SavePosition();
  std::vector<uint8_t> prefix = ReadPrefix(PREFIX_BYTES);
  // The UTF-8 mark is skipped like the others, so that it does not hide the tag.
  int mark = std::max(DetectByteOrderMark(prefix, 3), 0);
  firsttag_ = ReadFirstNonCommentTag(prefix, static_cast<std::size_t>(mark));
  firsttagread_ = true;
  const std::string &tag = firsttag_;
  shortstring<255> top, availability, fpi;
  if (SGMLGetDTDInfo(tag, top, availability, fpi) != SGML_STATUS_NO_DTD) {
    result = true;
  } else if (UpString(std::string_view(tag).substr(0, 6)) == "<HTML>") {
    Error(SEVERITY_WARNING, BlockCorrupt, "HTML");
    result = true;
  }
  StreamSeek(oldposition_);
  return result;
}

// --- Parse ---

void TSGMLReader::Parse()
{
  TBlockReader::Parse();
  if (!Stream || (ErrorCode != ok && ErrorData.severity == SEVERITY_FATAL_ERROR))
    return;
  taglist.Clear();
  OutStream.Clear();
  halted_ = false;
  if (output_encoding != ENCODING_UTF32 && output_encoding != ENCODING_ISO_8859_1) {
    Error(SEVERITY_ERROR, Unsupported, "");
    return;
  }
  input_ = Stream;
  if (stopafter_.empty()) {
    DecodingPass();
    if (halted_)
      return;
  } else {
    StartDecoding();
  }
  Stream = &OutStream;
  const bool matched = MatchingPass();
  decoder_.reset();
  if (halted_) {
    Stream = input_;
    return;
  }
  if (matched)
    DeliveryPass();
}

// --- Decoding pass ---

void TSGMLReader::DecodingPass()
{
  if (encoding == CHAR_ENCODING_UNKNOWN)
    Error(SEVERITY_WARNING, Unsupported, "");
  TInputDecoder in(*this, encoding, CHUNK_BYTES);
  OutStream.Reserve(in.InputBytes() / MinCharBytes(encoding));
  while (DecodeStep(in)) {
  }
}

bool TSGMLReader::DecodeStep(TInputDecoder &in)
{
  while (in.CopyPlainRun(OutStream)) {
  }
  ucs4char c;
  if (!in.Next(c))
    return false;
  if (c == '<')
    DecodeMarkupStart(in);
  else
    PutOut(LineEnd(in, c));
  return true;
}

void TSGMLReader::StartDecoding()
{
  if (encoding == CHAR_ENCODING_UNKNOWN)
    Error(SEVERITY_WARNING, Unsupported, "");
  decoder_ = std::make_unique<TInputDecoder>(*this, encoding, EARLY_END_CHUNK_BYTES);
  OutStream.Reserve(static_cast<int64_t>(EARLY_END_CHUNK_BYTES));
}

bool TSGMLReader::DecodeMore()
{
  if (!decoder_)
    return false;
  // Decoding reads the input and writes at the end of the text; the walk's
  // place in the text stays where it was.
  TStream *const text = Stream;
  const int64_t at = OutStream.Position;
  const int64_t before = OutStream.StreamSize;
  Stream = input_;
  bool more = true;
  while (OutStream.StreamSize == before && (more = DecodeStep(*decoder_))) {
  }
  Stream = text;
  OutStream.Position = at;
  if (!more || halted_)
    decoder_.reset();
  return OutStream.StreamSize > before;
}

int64_t TSGMLReader::FindMarkup(int64_t pos)
{
  int64_t at;
  while ((at = OutStream.Find('<', pos)) >= OutStream.StreamSize) {
    const int64_t searched = OutStream.StreamSize;
    if (!DecodeMore())
      break;
    pos = std::max(pos, searched);
  }
  return at;
}

void TSGMLReader::DecodeMarkupStart(TInputDecoder &in)
{
  // Up to three characters of look-ahead; whatever does not open a comment
  // or a CDATA section is given back and read again after the "<".
  ucs4char ahead[3];
  int n = 0;
  auto peek = [&]() { return in.Next(ahead[n]) && ++n > 0; };
  if (peek() && ahead[0] == '!' && peek()) {
    if (ahead[1] == '-' && peek() && ahead[2] == '-') {
      for (ucs4char c : std::u32string_view(U"<!--"))
        PutOut(c);
      CopyComment(in);
      return;
    }
    if (ahead[1] == '[' && xml_) {
      CopyCDATA(in);
      return;
    }
  }
  while (n > 0)
    in.PushBack(ahead[--n]);
  PutOut('<');
}

void TSGMLReader::CopyComment(TInputDecoder &in)
{
  ucs4char c;
  while (in.Next(c)) {
    PutOut(c);
    if (c != '-' || !in.Next(c))
      continue;
    PutOut(c);
    if (c != '-' || !in.Next(c))
      continue;
    PutOut(c);
    if (c == '>')
      return;
  }
}

void TSGMLReader::CopyCDATA(TInputDecoder &in)
{
  static constexpr std::u32string_view opener = U"CDATA[";
  std::size_t n = 0;
  bool match = true;
  ucs4char c = 0;
  while (in.Next(c)) {
    match = match && n < opener.size() && c == opener[n];
    ++n;
    if (c == '[')
      break;
  }
  if (halted_)
    return;
  if (!match || n != opener.size()) {
    ErrorAt(inputpos_, SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    halted_ = true;
    return;
  }
  while (in.Next(c)) {
    if (c == ']') {
      ucs4char d, e;
      bool haved = in.Next(d);
      if (haved && d == ']') {
        if (in.Next(e)) {
          if (e == '>')
            return;
          in.PushBack(e);
        }
      }
      if (haved)
        in.PushBack(d);
      PutOut(']');
    } else if (c == '&') {
      for (char ch : std::string_view("&amp;"))
        PutOut(static_cast<ucs4char>(ch));
    } else if (c == '<') {
      for (char ch : std::string_view("&lt;"))
        PutOut(static_cast<ucs4char>(ch));
    } else {
      // Line ends inside the section are normalised as everywhere else.
      PutOut(LineEnd(in, c));
    }
  }
  // The section was left open: its end lies past the input.
  if (!halted_)
    in.PastEnd();
}

// --- Reading markup from the decoded text ---

void TSGMLReader::ReadMarkup(int32_t &kind, ucs4string &markup, std::string &text)
{
  ReadMarkupItem(kind, markup_);
  if (markup_.size() > ucs4string::capacity)
    Truncated = true;
  Assign(markup, markup_);
  ToISO8859_1(markup.view(), text);
}

void TSGMLReader::ReadMarkupItem(int32_t &kind, std::u32string &markup)
{
  kind = SGML_MARKUP_INVALID;
  markup.clear();
  markup += '<';
  if (NextOut() != '<')
    Error(SEVERITY_ERROR, BlockInvalidFile, "");
  ucs4char c = NextOut();
  markup.push_back(c);
  if (c == '!') {
    c = NextOut();
    if (c == '-') {
      if (NextOut() != '-')
        Error(SEVERITY_ERROR, BlockInvalidFile, "");
      markup.push_back('-');
      markup.push_back('-');
      ReadComment(kind, markup);
    } else if (c == 'D' || c == 'd') {
      markup.push_back('D');
      ReadDoctype(kind, markup);
    } else {
      // Another declaration: SGML keeps it, XML refuses it.
      if (xml_)
        Error(SEVERITY_ERROR, BlockInvalidFile, "");
      else
        markup.push_back(c);
      while (c != '>' && c != 0) {
        c = NextOut();
        if (!xml_)
          markup.push_back(c);
      }
      if (!xml_)
        kind = SGML_MARKUP_DECLARATION;
    }
  } else if (c == '?') {
    ReadPI(kind, markup);
  } else {
    ReadTag(kind, markup, c);
  }
}

void TSGMLReader::ReadComment(int32_t &kind, std::u32string &markup)
{
  int dashes = 0;           // "-" just read in a row
  bool afterdashes = false;  // "--" then only white space
  for (;;) {
    ucs4char c = NextOut();
    if (c == 0)
      return;
    markup.push_back(c);
    if (c == '>' && dashes >= 2) {
      kind = SGML_MARKUP_COMMENT;
      return;
    }
    if (c == '>' && afterdashes) {
      // "--" and white space before ">": XML does not allow it.
      if (xml_)
        Error(SEVERITY_ERROR, BlockInvalidFile, "");
      kind = SGML_MARKUP_COMMENT;
      return;
    }
    if (c == '-') {
      ++dashes;
      afterdashes = false;
    } else if (IsSpace(c) && (dashes >= 2 || afterdashes)) {
      dashes = 0;
      afterdashes = true;
    } else {
      dashes = 0;
      afterdashes = false;
    }
  }
}

void TSGMLReader::ReadDoctype(int32_t &kind, std::u32string &markup)
{
  // XML counts nesting of "<" and ">" outside double quotes; SGML stops at
  // the first ">".
  int level = 1;
  bool quoted = false;
  for (;;) {
    ucs4char c = NextOut();
    if (c == 0)
      break;
    markup.push_back(c);
    if (!xml_) {
      if (c == '>')
        break;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '<') {
      ++level;
    } else if (!quoted && c == '>' && --level == 0) {
      break;
    }
  }
  // The declaration's facts lie at its start: 2048 characters are looked at.
  std::string text;
  ToISO8859_1(std::u32string_view(markup).substr(0, ucs4string::capacity), text);
  shortstring<255> top, availability, fpi;
  if (SGMLGetDTDInfo(text, top, availability, fpi) == SGML_STATUS_NO_DTD)
    Error(SEVERITY_ERROR, BlockInvalidFile, "");
  else
    kind = SGML_MARKUP_DTD;
}

void TSGMLReader::ReadPI(int32_t &kind, std::u32string &markup)
{
  ucs4char prev = 0;
  for (;;) {
    ucs4char c = NextOut();
    if (c == 0)
      return;
    markup.push_back(c);
    if (c == '>' && prev == '?') {
      kind = SGML_MARKUP_PI;
      return;
    }
    prev = c;
  }
}

void TSGMLReader::ReadTag(int32_t &kind, std::u32string &markup, ucs4char second)
{
  // The kind comes from the last two characters read.
  ucs4char last = second;
  ucs4char beforelast = '<';
  int64_t pos = OutStream.Position;
  // XML lets a quoted attribute value hold ">": a quote that opens a value
  // (after "=") is read to its match. A value that meets "<" or the end of
  // the text was no value: the tag ends at its first ">" after all.
  ucs4char quote = 0;
  bool aftereq = false;
  struct TFirstClose {
    int64_t pos = -1;
    std::size_t length = 0;
    ucs4char beforelast = 0;
  } firstclose;
  while (last != 0 && (last != '>' || quote != 0)) {
    ucs4char c;
    while (pos >= OutStream.StreamSize && DecodeMore()) {
    }
    if (pos < OutStream.StreamSize) {
      c = OutStream.CharAt(pos);
      pos += OutStream.CharSize;
    } else if (quote != 0 && firstclose.pos >= 0) {
      c = '<';  // the value runs to the end: as if broken by "<"
    } else {
      OutStream.Position = pos;
      c = NextOut();
    }
    if (quote != 0 && c == '<' && firstclose.pos >= 0) {
      markup.resize(firstclose.length);
      pos = firstclose.pos;
      beforelast = firstclose.beforelast;
      last = '>';
      break;
    }
    markup.push_back(c);
    beforelast = last;
    last = c;
    if (!xml_)
      continue;
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else if (c == '>' && firstclose.pos < 0)
        firstclose = {pos, markup.size(), beforelast};
    } else if (c == '=') {
      aftereq = true;
    } else if (aftereq && (c == '"' || c == '\'')) {
      quote = c;
      aftereq = false;
    } else if (!IsSpace(c)) {
      aftereq = false;
    }
  }
  OutStream.Position = pos;
  kind = GetTagInfo(markup, beforelast);
}

int32_t TSGMLReader::GetTagInfo(std::u32string_view markup, ucs4char beforelast)
{
  if (markup.size() >= 2 && markup[1] == '/')
    return SGML_MARKUP_END_TAG;
  if (beforelast == '/')
    return SGML_MARKUP_EMPTY_TAG;
  return SGML_MARKUP_START_TAG;
}

// --- Tag names and attributes ---

namespace {

// s without the white space that space recognises at both ends.
template <typename Pred>
std::u32string_view TrimView(std::u32string_view s, Pred space)
{
  while (!s.empty() && space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && space(s.back()))
    s.remove_suffix(1);
  return s;
}

}  // namespace

bool TSGMLReader::GetTagString(int32_t typ, std::u32string_view markup, std::u32string &name,
                               std::string &namestring)
{
  auto space = [this](ucs4char c) { return IsSpace(c); };
  std::u32string_view m = markup;
  bool result = true;
  if (typ == SGML_MARKUP_END_TAG) {
    name = TrimView(m.size() > 3 ? m.substr(2, m.size() - 3) : std::u32string_view(), space);
  } else {
    ucs4char endchar = typ == SGML_MARKUP_EMPTY_TAG ? '/' : '>';
    std::size_t i = 1;
    while (i < m.size() && !IsSpace(m[i]) && m[i] != endchar)
      ++i;
    name = TrimView(m.substr(std::min<std::size_t>(1, m.size()), i - 1), space);
    result = FillAttributeInfo(markup, name, endchar, i);
  }
  ToISO8859_1(name, namestring);
  return result;
}

bool TSGMLReader::CheckNameValidity(std::u32string_view name, uint16_t severity)
{
  if (IsValidNameView(name))
    return true;
  return Error(severity, BlockInvalidId, ToUTF8(name));
}

TAttributeinformation &TSGMLReader::Attributes()
{
  // Large (fixed-size entries), and never needed by a reader that only
  // identifies its input: made (or taken back) when the first tag is read.
  // Whatever entries it holds are cleared by the first fill (filled_).
  if (!Attributeinformation) {
    Attributeinformation = std::move(t_spareattributes);
    if (!Attributeinformation)
      Attributeinformation = std::make_unique<TAttributeinformation>();
  }
  return *Attributeinformation;
}

void TSGMLReader::SetEntry(std::size_t k, std::u32string_view text)
{
  TAttributeinformation &info = Attributes();
  if (output_encoding == ENCODING_ISO_8859_1) {
    ToISO8859_1(text, entrytext_);
    if (entrytext_.size() > info.str_value[k].capacity)
      Truncated = true;
    info.str_value[k] = entrytext_;
  } else {
    if (text.size() > ucs4string::capacity)
      Truncated = true;
    Assign(info.ucs4str_value[k], text);
  }
}

bool TSGMLReader::FillAttributeInfo(std::u32string_view markup, std::u32string_view name, ucs4char endchar,
                                    std::size_t start)
{
  TAttributeinformation &info = Attributes();
  const bool iso = output_encoding == ENCODING_ISO_8859_1;
  for (std::size_t k = 0; k < filled_; ++k) {
    info.str_value[k].clear();
    info.ucs4str_value[k].setlength(0);
  }
  bool answer = true;
  SetEntry(0, name);
  filled_ = 1;
  attributecount_ = 0;
  if (iso && !ToISO8859_1(name, converted_))
    answer = Error(SEVERITY_WARNING, Unsupported, converted_);

  auto space = [this](ucs4char c) { return IsSpace(c); };
  std::u32string_view m = markup;
  std::size_t i = start;
  std::size_t entry = 1;
  while (i < m.size() && m[i] != endchar) {
    while (i < m.size() && IsSpace(m[i]) && m[i] != endchar)
      ++i;
    attr_.clear();
    bool quoted = false;
    while (i < m.size() && m[i] != endchar) {
      ucs4char c = m[i];
      if (!xml_ && IsSpace(c))
        break;
      ++i;
      attr_ += c;
      if (c != '=')
        continue;
      if (xml_)
        while (i < m.size() && IsSpace(m[i]) && m[i] != endchar)
          ++i;
      if (i < m.size() && (m[i] == '\'' || m[i] == '"')) {
        ucs4char quote = m[i++];
        while (i < m.size() && m[i] != quote)
          attr_ += m[i++];
        if (i < m.size()) {
          ++i;
          quoted = true;
        } else if (xml_) {
          answer = Error(SEVERITY_WARNING, BlockInvalidHeader, "");
        }
        break;
      }
    }
    if (attr_.empty())
      continue;
    std::u32string_view text = TrimView(attr_, space);
    if (entry < MAX_ATTRIBUTES - 1) {
      SetEntry(entry++, text);
      filled_ = entry;
    } else {
      // No entry left: the entries drop the remaining attributes.
      Truncated = true;
      if (!keepattributes_)
        break;
    }
    if (keepattributes_) {
      if (attributecount_ == attributes_.size())
        attributes_.emplace_back();
      attributes_[attributecount_++].assign(text);
    }
    const bool convertible = !iso || ToISO8859_1(text, converted_);
    if (xml_) {
      if (!convertible)
        answer = Error(SEVERITY_ERROR, Unsupported, ToUTF8(text));
      if (text.empty() || !IsValidNameStart(text.front()))
        answer = Error(SEVERITY_ERROR, Unsupported, ToUTF8(text));
      if (!quoted)
        answer = Error(SEVERITY_ERROR, Unsupported, ToUTF8(text));
    } else if (!convertible) {
      answer = Error(SEVERITY_WARNING, Unsupported, converted_);
    }
  }
  return answer;
}

std::u32string TSGMLReader::GetQuotedValueUTF32(std::u32string_view s)
{
  std::size_t open = s.find_first_of(U"'\"");
  if (open == std::u32string_view::npos)
    return {};
  std::size_t close = s.find(s[open], open + 1);
  if (close == std::u32string_view::npos)
    return {};
  return std::u32string(s.substr(open + 1, close - open - 1));
}

// --- Matching pass ---

bool TSGMLReader::MatchingPass()
{
  // Pairing needs the names only: no attribute is kept whole here.
  struct TRestore {
    bool &flag;
    const bool value;
    ~TRestore() { flag = value; }
  } restore{keepattributes_, std::exchange(keepattributes_, false)};
  // Every start tag begins with a "<": room for that many items at most,
  // so that the list never moves while it grows (a text still being decoded
  // is not counted ahead).
  if (!decoder_) {
    int64_t opens = 0;
    for (int64_t at = 0; (at = OutStream.Find('<', at)) < OutStream.StreamSize; at += OutStream.CharSize)
      ++opens;
    taglist.Reserve(opens);
  }
  int64_t pos = 0;
  while ((pos = FindMarkup(pos)) < OutStream.StreamSize) {
    const int64_t p1 = pos;
    OutStream.Position = p1;
    int32_t kind;
    ReadMarkupItem(kind, markup_);
    const int64_t p2 = OutStream.Position;
    if (kind == SGML_MARKUP_START_TAG) {
      bool attributes = GetTagString(kind, markup_, name_, namestring_);
      if (taglist.Full()) {
        Error(SEVERITY_FATAL_ERROR, Unsupported, "");
        return false;
      }
      taglist.AddStart(namestring_, p2);
      if (xml_ && !attributes)
        break;
      if (EndsReading(namestring_)) {
        // Nothing after this tag is read: the text ends here.
        decoder_.reset();
        OutStream.Cut(p2);
        break;
      }
    } else if (kind == SGML_MARKUP_END_TAG) {
      GetTagString(kind, markup_, name_, namestring_);
      if (!taglist.MatchEnd(namestring_, p1) && xml_)
        Error(SEVERITY_WARNING, BlockCorrupt, ToUTF8(name_));
    } else if (kind == SGML_MARKUP_INVALID) {
      Error(SEVERITY_ERROR, BlockInvalidFile, "");
    }
    if (xml_ && ErrorCode != ok)
      return false;
    pos = p2;
  }
  return !xml_ || ErrorCode == ok;
}

bool TSGMLReader::EndsReading(std::string_view name) const
{
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return !stopafter_.empty() && name.size() == stopafter_.size() &&
         std::equal(name.begin(), name.end(), stopafter_.begin(),
                    [&](char a, char b) { return upper(a) == upper(b); });
}

// --- Delivery pass ---

void TSGMLReader::DeliveryPass()
{
  int64_t pos = 0;
  for (;;) {
    if (xml_ && ErrorCode != ok)
      return;
    pos = OutStream.Find('<', pos);
    if (pos >= OutStream.StreamSize)
      break;
    OutStream.Position = pos;
    int32_t kind;
    ReadMarkupItem(kind, markup_);
    const int64_t p2 = OutStream.Position;
    if (!DeliverItem(kind, pos, p2) || ErrorCode != ok)
      return;
    pos = p2;
  }
  Stream = input_;
}

bool TSGMLReader::DeliverItem(int32_t kind, int64_t p1, int64_t p2)
{
  switch (kind) {
  case SGML_MARKUP_START_TAG:
  case SGML_MARKUP_END_TAG:
  case SGML_MARKUP_EMPTY_TAG: return DeliverTag(kind, p1, p2);
  case SGML_MARKUP_COMMENT:
  case SGML_MARKUP_PI:
  case SGML_MARKUP_DTD:
  case SGML_MARKUP_DECLARATION: return DeliverText(kind, p1, p2);
  default: return Error(SEVERITY_ERROR, BlockInvalidFile, "");
  }
}

void TSGMLReader::SetBlockName(TBlockHeader &header, std::string_view name)
{
  if (name.size() > header.idstr.capacity)
    Truncated = true;
  header.idstr = name;
}

bool TSGMLReader::DeliverTag(int32_t kind, int64_t p1, int64_t p2)
{
  GetTagString(kind, markup_, name_, namestring_);
  TBlockHeader header;
  InitBlockHeader(header);
  SetBlockName(header, namestring_);
  header.idint = static_cast<uint32_t>(kind);
  const uint16_t namesev = xml_ ? SEVERITY_WARNING : SEVERITY_ERROR;
  if (kind == SGML_MARKUP_START_TAG) {
    if (xml_)
      CheckNameValidity(name_, SEVERITY_WARNING);
    const ttagitem *item = taglist.DeliverStart(namestring_);
    header.datasize = item ? item->size : (xml_ ? -1 : 0);
    header.extrainfo = static_cast<const TAttributeinformation *>(&Attributes());
    return Deliver(header, p2, true, false) != FILTER_INTERRUPT;
  }
  CheckNameValidity(name_, namesev);
  if (kind == SGML_MARKUP_EMPTY_TAG) {
    header.extrainfo = static_cast<const TAttributeinformation *>(&Attributes());
    return Deliver(header, p2, true, true) != FILTER_INTERRUPT;
  }
  const ttagitem *item = taglist.CloseDelivered(namestring_);
  if (!item && !Error(SEVERITY_ERROR, BlockInvalidFile, ""))
    return false;
  int64_t size = item ? std::clamp<int64_t>(item->size, 0, p1) : 0;
  header.datasize = size;
  return Deliver(header, p1 - size, false, true) != FILTER_INTERRUPT;
}

bool TSGMLReader::DeliverText(int32_t kind, int64_t p1, int64_t p2)
{
  const int64_t cs = OutStream.CharSize;
  TBlockHeader header;
  InitBlockHeader(header);
  header.idint = static_cast<uint32_t>(kind);
  int64_t start = p1;
  int64_t size = p2 - p1;
  if (kind == SGML_MARKUP_COMMENT) {
    // The text ends at the closing "--", which white space may separate
    // from the ">".
    int64_t close = p2 - cs;
    while (close - cs > p1 && IsSpace(OutStream.CharAt(close - cs)))
      close -= cs;
    start = p1 + 4 * cs;
    size = std::max<int64_t>(close - 2 * cs - start, 0);
    if (xml_) {
      bool doubledash = false;
      for (int64_t q = start; q + cs < start + size && !doubledash; q += cs)
        doubledash = OutStream.CharAt(q) == '-' && OutStream.CharAt(q + cs) == '-';
      if (doubledash && !Error(SEVERITY_WARNING, BlockInvalidHeader, ""))
        return false;
    }
  } else if (kind == SGML_MARKUP_PI) {
    // The target runs up to the first white space; the data follows it, up
    // to the closing "?>".
    const int64_t close = p2 - 2 * cs;
    std::u32string target;
    int64_t q = p1 + 2 * cs;
    for (; q < close && !IsSpace(OutStream.CharAt(q)); q += cs)
      target += OutStream.CharAt(q);
    start = q < close ? q + cs : close;
    size = close - start;
    name_ = target;
    ToISO8859_1(target, namestring_);
    SetBlockName(header, namestring_);
    CheckNameValidity(name_, xml_ ? SEVERITY_WARNING : SEVERITY_ERROR);
    if (xml_ && size == 0 && !Error(SEVERITY_WARNING, BlockInvalidHeader, ""))
      return false;
  }
  header.datasize = size;
  return Deliver(header, start, true, true) != FILTER_INTERRUPT;
}

uint16_t TSGMLReader::Deliver(TBlockHeader &header, int64_t datastart, bool start, bool end)
{
  OutStream.Reset();
  OutStream.Position = datastart;
  ProcessStart(header);
  uint16_t filter = FILTER_ACCEPT;
  if (start)
    filter = ProcessStartBlock(header);
  if (end && filter != FILTER_INTERRUPT) {
    OutStream.Reset();
    OutStream.Position = datastart;
    filter = ProcessEndBlock(header);
  }
  ProcessEnd(header);
  return filter;
}

}  // namespace qiv
