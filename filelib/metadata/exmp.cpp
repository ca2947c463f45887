#include "filelib/metadata/exmp.h"

#include <string_view>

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
constexpr std::size_t CHUNK_SIZE = 65536;

enum class TScan { Found, End, TooLong };

// Reads a stream forward in chunks and finds patterns in it, keeping in
// memory only what has not been passed yet.
class TPacketScanner {
public:
  explicit TPacketScanner(TStream &in) : in_(in), left_(in.GetSize() - in.GetPos()) {}

  // Moves past the next occurrence of pattern. The bytes passed over before
  // it are appended to passed, when given; End when the bytes end first
  // (passed then holds the rest), TooLong when passed would grow beyond limit.
  TScan SkipPast(std::string_view pattern, std::string *passed, int64_t limit)
  {
    TStringSearch search;
    search.Prepare(pattern, "", false);
    for (;;) {
      std::string_view view = std::string_view(buf_).substr(pos_);
      if (const char *hit = search.Search(view)) {
        std::size_t count = static_cast<std::size_t>(hit - view.data());
        if (!Keep(view.substr(0, count), passed, limit))
          return TScan::TooLong;
        pos_ += count + pattern.size();
        return TScan::Found;
      }
      // The last bytes may begin a match that the next chunk completes.
      std::size_t count = view.size() - std::min(view.size(), pattern.size() - 1);
      if (!Keep(view.substr(0, count), passed, limit))
        return TScan::TooLong;
      buf_.erase(0, pos_ + count);
      pos_ = 0;
      if (!Fill())
        return Keep(buf_, passed, limit) ? TScan::End : TScan::TooLong;
    }
  }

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
  int64_t left_;       // bytes of the stream not yet read
  std::string buf_;    // read, from the first byte not yet passed
  std::size_t pos_ = 0;
};

bool IsPacketHeader(const std::string &header)
{
  return header.find(PACKET_ID) != std::string::npos && header.find(ID_ATTRIBUTE) != std::string::npos &&
         utf8_islegal(header);
}

}  // namespace

TEmbeddedPacket ExmpScanStream(TStream &in)
{
  TEmbeddedPacket found;
  TPacketScanner scan(in);
  for (;;) {
    std::string header;
    if (scan.SkipPast(PACKET_HEADER, nullptr, 0) != TScan::Found)
      return found;
    TScan end = scan.SkipPast(">", &header, EXMP_MAX_WRAPPER_SIZE);
    if (end == TScan::End)
      return found;
    if (end == TScan::Found && IsPacketHeader(header))
      break;
  }
  TScan body = scan.SkipPast(PACKET_TRAILER, &found.content, EXMP_MAX_PACKET_SIZE);
  if (body == TScan::TooLong || scan.Failed()) {
    found.content.clear();
    found.status = body == TScan::TooLong ? FILE_STATUS_TOOLONG : FILE_STATUS_NOTTYPE;
    return found;
  }
  if (body == TScan::End)
    return found;
  std::string trailer;
  if (scan.SkipPast(">", &trailer, EXMP_MAX_WRAPPER_SIZE) != TScan::Found) {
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
  reader.Parse();
  SetXMPMetadata(reader, fdh->metadata, fdh->fileinfo);
  return packet.status;
}

}  // namespace qiv
