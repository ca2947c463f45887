// XMP packets: the reader that collects a packet's properties, the mapping of
// what it collected into the two file records, and the writer of packets;
// and the capabilities of XMP as a store.
//
// STUB: only the declarations the description-file store calls are here, and
// xmp.cpp is a stand-in until the XML reader and the document tree it builds
// on are available. The stand-in reader collects nothing, SetXMPMetadata fills
// nothing, and WriteXMPMetadata writes nothing and answers false, so every
// store write that needs a packet is refused. xmp_getcapabilities is complete.
#pragma once

#include <cstdint>
#include <string>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filestreams/blockreader.h"

namespace qiv {

// The wrapper of a new packet.
enum txmpsignature : int32_t {
  sig_xmp_none = 0,       // the RDF element is the document element
  sig_xmp_packet_ro = 1,  // "xpacket" header, x:xmpmeta, padding, read-only trailer
  sig_xmp_packet_rw = 2,  // the same with a writable trailer
  sig_xmp_standard = 3,   // XML declaration and x:xmpmeta, no padding, no trailer
};

// Collects the properties of one packet read from aStream (borrowed) while
// Parse walks it; ErrorCode is 0 when the walk ended without error.
class TXMPReader : public TBlockReader {
public:
  TXMPReader(TStream *aStream, int32_t _encode, bool checksig);
  ~TXMPReader() override;

  void Parse() override;
};

// Fills the two records (expected empty) from what reader collected.
void SetXMPMetadata(TXMPReader &reader, tmetadata &metadata, tfileinfo &fileinfo);

// Appends a packet for the records to OutXMPStream: a new one, or the packet
// that InXMPStream (nil, or positioned at its start) holds, updated. False
// when the input packet cannot be read or the packet cannot be written.
bool WriteXMPMetadata(TStream *InXMPStream, TStream *OutXMPStream, const tmetadata &metadata,
                      const tfileinfo &fileinfo, txmpsignature signature, bool addnewlines,
                      int32_t totalsize);

// Every field read and written up to FILE_CAPABILITIES_SUPPORTED bytes, except
// the usage terms, which are never written.
int xmp_getcapabilities(const std::string &fname, tcapabilities &capabilities);

}  // namespace qiv
