// The embedded XMP scan: finds the first XMP packet in the bytes of any file
// by its standard wrapper and reads it with the XMP reader. A metadata source
// of the identification chain; it only reads.
#pragma once

#include <cstdint>
#include <string>

#include "common/charsets.h"
#include "common/objects.h"
#include "filelib/filebase.h"

namespace qiv {

// The longest packet collected; a larger one is refused.
constexpr int64_t EXMP_MAX_PACKET_SIZE = int64_t{4} << 20;
// The longest header or trailer processing instruction looked for.
constexpr int64_t EXMP_MAX_WRAPPER_SIZE = 1024;

// What the scan of a stream found.
struct TEmbeddedPacket {
  int status = FILE_STATUS_NOTTYPE;        // 1 for a whole packet, see ExmpScanStream
  std::string content;                     // the bytes between header and trailer
  int32_t encoding = CHAR_ENCODING_UTF8;   // the packet's: UTF-8, or UTF-16 in either byte order
};

// Scans in from its current position for the first packet: a header
// "<?xpacket begin=...>" that carries the packet identifier, an " id="
// attribute and only valid text, then the content up to the trailer
// "<?xpacket end...>", all in UTF-8 or all in UTF-16 of either byte order.
// A UTF-16 packet beside a zero byte reads both ways; the byte-order mark of
// its begin value decides, and without one big-endian is taken (the two
// readings differ only in characters above U+00FF). status is 1 with the content of a whole packet; -5
// with the content read up to the end of the bytes for a packet without
// trailer; -5 with no content when no packet begins, or when the bytes end
// inside its header or trailer or cannot be read; -4 with no content when
// the content grows beyond EXMP_MAX_PACKET_SIZE.
TEmbeddedPacket ExmpScanStream(TStream &in);

tdhandle exmp_open(const std::string &fname, int fmode);
int exmp_close(tdhandle fdh);
int exmp_getmetadata(tdhandle fdh, tmetadata &metadata);
// Fills the handle's records from the first packet of the file: 1 for a
// whole packet, 3 when the file is missing, -5 when there is no packet
// (the records of a packet without trailer are filled all the same), -4
// for a packet too large to read.
int exmp_readinfo(tdhandle fdh);

}  // namespace qiv
