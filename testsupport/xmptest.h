// Test helpers of the XMP units: packets built by hand in the RDF/XML syntax.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "filelib/metadata/xmp.h"
#include "testsupport/fixture_folder.h"

namespace qiv::xmptest {

// Declarations of every namespace the reader knows, under their usual prefixes.
inline const std::string NS_ALL = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                                  " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                                  " xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\""
                                  " xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\""
                                  " xmlns:qiv=\"http://ns.qivara.org/qiv/1.0/\"";

// What a packet gives the records, with the reader's error and warning codes.
struct Records {
  tmetadata metadata;
  tfileinfo fileinfo;
  int32_t error = ok;
  int32_t warning = ok;
};

// What use answers for a reader that has parsed packet.
template <class Use>
auto Parsed(const std::string &packet, Use use)
{
  TMemoryStream stream(0, 0);
  stream.Write(packet.data(), packet.size());
  stream.Seek(0);
  TXMPReader reader(&stream, ENCODING_UTF32, false);
  reader.Parse();
  return use(reader);
}

inline Records Read(const std::string &packet)
{
  return Parsed(packet, [](TXMPReader &reader) {
    Records r;
    SetXMPMetadata(reader, r.metadata, r.fileinfo);
    r.error = reader.ErrorCode;
    r.warning = reader.WarningCode;
    return r;
  });
}

// The items of one language alternative of a packet as the reader collects
// them, in order: (language tag, text).
using TaggedItems = std::vector<std::pair<std::string, std::string>>;

inline TaggedItems Items(const std::string &packet, TDCInfoCollection TXMPReader::*alternative)
{
  return Parsed(packet, [&](TXMPReader &reader) {
    TaggedItems items;
    const TDCInfoCollection &collection = reader.*alternative;
    for (int32_t i = 0; i < collection.Count(); ++i)
      items.emplace_back(collection.At(i)->lang.str(), collection.At(i)->value);
    return items;
  });
}

// count attributes of the foo namespace (foo:a0="v" and on), with a
// leading blank each.
inline std::string ManyAttributes(int count)
{
  std::string attrs;
  for (int i = 0; i < count; ++i)
    attrs += " foo:a" + std::to_string(i) + "=\"v\"";
  return attrs;
}

// An rdf:Description holding body, declaring decls (attribute text with a
// leading blank).
inline std::string Description(const std::string &body, const std::string &decls)
{
  return "<rdf:Description rdf:about=\"\"" + decls + ">" + body + "</rdf:Description>";
}

// A standard packet around descriptions: the xpacket header, x:xmpmeta,
// rdf:RDF, and the writable trailer.
inline std::string Packet(const std::string &descriptions)
{
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  " +
         descriptions +
         "\n </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = fixture::MakeTempDir();
    ASSERT_FALSE(dir.empty());
    dir += "/";
  }
  void TearDown() override { fixture::RemoveTree(dir); }

  void Write(const std::string &name, const std::string &bytes) const
  {
    std::ofstream(dir + name, std::ios::binary) << bytes;
  }
  std::string Bytes(const std::string &name) const
  {
    std::ifstream in(dir + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string &name) const { return std::ifstream(dir + name).good(); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const { return fixture::FolderNames(dir); }

  std::string dir;  // ends with '/'
};

}  // namespace qiv::xmptest
