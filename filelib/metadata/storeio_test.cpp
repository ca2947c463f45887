// Why a store that writes XML refuses a save: the character XML cannot
// carry, and the field or stored value holding it.
#include "filelib/metadata/storeio.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

// Every refusal in the first test ends with these words, since each case's bad character is the
// vertical tab; the cases join them to the field's words.
const std::string HELD = " holds the character U+000B, which XML metadata cannot carry.";

TEST(XMLRefusal, NamesTheFieldHoldingTheCharacter)
{
  struct Case {
    const char *what;
    // Fills a fresh metadata record and technical record, so a case sets only the values it tests.
    void (*fill)(tmetadata &, tfileinfo &);
    // Empty means XMLRefusalText finds nothing to refuse.
    std::string said;
  };
  // A tab stays acceptable while a vertical tab does not, so the first case shows that XML-legal
  // control characters pass.
  const Case cases[] = {
      {"nothing XML cannot carry", [](tmetadata &md, tfileinfo &) { md.data[FILE_METADATA_TITLE_INDEX] = "a\tb"; }, ""},
      {"the title", [](tmetadata &md, tfileinfo &) { md.data[FILE_METADATA_TITLE_INDEX] = "a\vb"; },
       "The title" + HELD},
      {"the first field in the record's order",
       [](tmetadata &md, tfileinfo &) {
         // Rights (index 4) comes before title (index 13) in the record's order, and
         // XMLRefusalText scans in that order, so the rights statement is named even though the
         // title is set first here.
         md.data[FILE_METADATA_TITLE_INDEX] = "a\vb";
         md.data[FILE_METADATA_RIGHTS_INDEX] = "c\vd";
       },
       "The rights statement" + HELD},
      {"a variant in another language", [](tmetadata &md, tfileinfo &) { md.description_extra[2] = "a\vb"; },
       "The description in another language" + HELD},
      {"a technical string",
       [](tmetadata &, tfileinfo &fi) { fi.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = "\v"; },
       "The comment" + HELD},
      {"a byte that is not UTF-8", [](tmetadata &md, tfileinfo &) { md.data[FILE_METADATA_CREATOR_INDEX] = "caf\xE9"; },
       "The creator holds the byte 0xE9, which is not UTF-8 text."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // New records each time, so no case inherits an earlier case's values.
    tmetadata md;
    tfileinfo fi;
    c.fill(md, fi);
    EXPECT_EQ(XMLRefusalText(md, fi), c.said);
  }
}

// What a store another program wrote holds where XML cannot carry it: the
// field of a property the records know, else the value's own name, wherever
// the packet or the PAD file keeps it; a value the save replaces only when
// no value it keeps holds one.
TEST(XMLRefusal, NamesWhatHoldsACharacterAlreadyStored)
{
  // The rdf:Description start tag is left open, so a case can add attributes before its own '>'.
  const std::string RDF = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"";
  const std::string END = "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const struct {
    const char *what;
    std::string xml;
    // Prefix of the expected reason, e.g. "The title" for a field the records know, or "The value
    // of Company_Name" for one they do not.
    std::string holder;  // empty: nothing is refused
    // 0 is the unused entry of the record, and no property maps to it, so a case without it marks
    // no field as replaced.
    int written = 0;     // the field the save sets, if any
  } cases[] = {
      {"nothing XML cannot carry", RDF + "><dc:title>a\tb</dc:title>" + END, ""},
      {"a language alternative",
       RDF +
           "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">a\vb</rdf:li></rdf:Alt>"
           "</dc:title>" +
           END,
       "The title"},
      {"after a closed property, a comment and a '>' in an attribute",
       RDF +
           " xmp:Label=\"a>b\"><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator><!-- <dc:x> -->"
           "<dc:subject><rdf:Bag><rdf:li/><rdf:li>a\vb</rdf:li></rdf:Bag></dc:subject>" +
           END,
       "The subject"},
      {"a property as an attribute", RDF + " xmp:CreatorTool='a\vb'>" + END, "The value of xmp:CreatorTool"},
      {"a structure's field",
       RDF +
           "><Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\"><Iptc4xmpCore:CiAdrCity>"
           "a\vb</Iptc4xmpCore:CiAdrCity></Iptc4xmpCore:CreatorContactInfo>" +
           END,
       "The value of Iptc4xmpCore:CiAdrCity"},
      {"a CDATA section", RDF + "><qiv:source><![CDATA[a\vb]]></qiv:source>" + END, "The origin"},
      {"a PAD element",
       "<?xml version=\"1.0\"?><XML_DIZ_INFO><Company_Info><Company_Name>a\vb</Company_Name>"
       "</Company_Info></XML_DIZ_INFO>",
       "The value of Company_Name"},
      {"a comment", "<XML_DIZ_INFO><!-- a\vb --></XML_DIZ_INFO>", "The metadata"},
      {"a title the save replaces, before rights it keeps",
       RDF +
           "><dc:title><rdf:Alt><rdf:li>a\vb</rdf:li></rdf:Alt></dc:title><dc:rights><rdf:Alt><rdf:li>c\vd"
           "</rdf:li></rdf:Alt></dc:rights>" +
           END,
       "The rights statement", FILE_METADATA_TITLE_INDEX},
      {"a title the save replaces, and nothing else",
       RDF + "><dc:title><rdf:Alt><rdf:li>a\vb</rdf:li><rdf:li xml:lang=\"de\">c\vd</rdf:li></rdf:Alt></dc:title>" +
           END,
       "The title", FILE_METADATA_TITLE_INDEX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Every stored case holds U+000B, so only the holder's words differ between the expected
    // reasons.
    const std::string said = c.holder.empty() ? ""
                                              : c.holder + " stored there already holds the character U+000B, "
                                                           "which XML cannot carry, so it was left as it was.";
    tmetadata written;
    // "New" makes the field count as set by the save. In the title-then-rights case, the title's
    // character is passed over and the next one, in the rights statement, is named. In the case
    // where only the title holds characters, the first one found, in the title, is still named.
    written.data[static_cast<std::size_t>(c.written)] = c.written != 0 ? "New" : "";
    EXPECT_EQ(XMLStoredRefusalText(c.xml, written), said);
  }
}

}  // namespace
}  // namespace qiv
