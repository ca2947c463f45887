// Writing XMP packets: new packets of each wrapper, merging into an existing
// packet, and the sidecar store's rewrite.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>
#include <string>

#include "common/dates.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/xmltext.h"
#include "filelib/metadata/xmp.h"
#include "testsupport/xmptest.h"
#include "pasdom/xmlnodereader.h"

namespace qiv {
namespace {

using xmptest::Description;
using xmptest::ManyAttributes;
using xmptest::NS_ALL;
using xmptest::Packet;
using xmptest::Read;
using xmptest::Records;

// Asks the platform for today's date and formats it as ISO text; the tests compare
// xmp:MetadataDate against this value, not a fixed date. The week day it also returns is dropped.
std::string Today()
{
  int y = 0, m = 0, d = 0, w = 0;
  GetCurrentDate(y, m, d, w);
  return GetISODateString(y, m, d);
}

// The packet written for the records, updating input when given; nullopt
// when the writer refuses (the output stream must then stay empty).
std::optional<std::string> Write(const tmetadata &md, const tfileinfo &fi, txmpsignature sig,
                                 const std::optional<std::string> &input = std::nullopt)
{
  // The input stream is filled only when a packet is given, then rewound to its start so the
  // writer reads it from the first byte.
  TMemoryStream in(0, 0);
  if (input) {
    in.Write(input->data(), input->size());
    in.Seek(0);
  }
  TMemoryStream out(0, 0);
  // With no input a null stream goes in, so the writer builds a fresh packet; with input it merges
  // into that packet. The last two arguments are the same for every call in these tests.
  bool ok = WriteXMPMetadata(input ? &in : nullptr, &out, md, fi, sig, true, 8192);
  // The whole output is copied before ok is looked at, so a refusal that still wrote bytes fails
  // the check below instead of going unnoticed.
  std::string bytes(static_cast<std::size_t>(out.GetSize()), '\0');
  out.Seek(0);
  out.Read(bytes.data(), bytes.size());
  // A refusal gives nullopt, which the refusal tests compare against; the emptiness check makes
  // "refused" also mean "wrote nothing".
  if (!ok) {
    EXPECT_EQ(bytes, "");
    return std::nullopt;
  }
  return bytes;
}

// Records with only the default title set and every other field left as constructed, so a write
// changes the title alone.
tmetadata Titled(const std::string &title)
{
  tmetadata md;
  md.data[FILE_METADATA_TITLE_INDEX] = title;
  return md;
}

// Each of the four signatures with the same records: the two xpacket signatures pad the packet so
// the end marker starts at byte 4096, the standard one uses an XML declaration and no xpacket, and
// the last gives a bare rdf:RDF.
TEST(XmpWrite, NewPacketWrappers)
{
  tfileinfo fi;
  std::string rw = Write(Titled("T"), fi, sig_xmp_packet_rw).value();
  EXPECT_EQ(rw.rfind("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">", 0),
            0u);
  // The end marker is 19 characters long, so a packet padded to 4096 bytes comes to 4115.
  EXPECT_EQ(rw.size(), 4096u + 19u);
  EXPECT_EQ(rw.substr(4096), "<?xpacket end=\"w\"?>");
  // "</x:xmpmeta>" has 12 characters; from just after it, only spaces run up to byte 4096, where
  // the end marker begins.
  EXPECT_EQ(rw.find_first_not_of(' ', rw.find("</x:xmpmeta>") + 12), 4096u);
  std::string ro = Write(Titled("T"), fi, sig_xmp_packet_ro).value();
  // The read-only signature differs from the writable one only in the letter of the end marker.
  EXPECT_EQ(ro.substr(4096), "<?xpacket end=\"r\"?>");
  std::string standard = Write(Titled("T"), fi, sig_xmp_standard).value();
  EXPECT_EQ(standard.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:xmpmeta", 0), 0u);
  EXPECT_EQ(standard.find("xpacket"), std::string::npos);
  std::string none = Write(Titled("T"), fi, sig_xmp_none).value();
  EXPECT_EQ(none.rfind("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">", 0), 0u);
  // Every wrapper must read back without error, with the title and today's metadata date.
  for (const std::string &packet : {rw, ro, standard, none}) {
    Records r = Read(packet);
    EXPECT_EQ(r.error, ok);
    EXPECT_EQ(r.metadata.data[FILE_METADATA_TITLE_INDEX], "T");
    EXPECT_EQ(r.fileinfo.data_string[FILE_FILEINFO_STRING_METADATADATE_INDEX], Today());
  }
}

// Even empty records give a Dublin Core namespace, today's MetadataDate and a description with an
// empty rdf:about.
TEST(XmpWrite, EveryPacketHasADublinCoreDescriptionAndADate)
{
  std::string packet = Write(tmetadata{}, tfileinfo{}, sig_xmp_none).value();
  EXPECT_NE(packet.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos);
  EXPECT_NE(packet.find("<xmp:MetadataDate>" + Today() + "</xmp:MetadataDate>"), std::string::npos);
  EXPECT_NE(packet.find("rdf:about=\"\""), std::string::npos);
}

// Fills every field the writer knows, with text that needs escaping and items in other languages,
// then checks that each reads back unchanged.
TEST(XmpWrite, RecordsTravelThroughAPacket)
{
  tmetadata md;
  tfileinfo fi;
  // The angle brackets and ampersand must come out as entities; the check at the end looks for
  // their escaped form.
  md.data[FILE_METADATA_TITLE_INDEX] = "Caf\xC3\xA9 <&> \xE6\x97\xA5\xE6\x9C\xAC";
  // Extra language values are held as "tag=text"; this one must come back in the same slot.
  md.title_extra[0] = "de=Titel";
  // A comma-separated list goes out as several items and must read back as the same text,
  // separator included.
  md.data[FILE_METADATA_CREATOR_INDEX] = "a, b";
  md.data[FILE_METADATA_SUBJECT_INDEX] = "x, y";
  md.data[FILE_METADATA_DESCRIPTION_INDEX] = "D";
  md.description_extra[0] = "fr=Bonjour";
  md.data[FILE_METADATA_DATE_INDEX] = "2001-02-03";
  md.data[FILE_METADATA_RIGHTS_INDEX] = "R";
  md.data[FILE_METADATA_SOURCE_INDEX] = "S";
  md.data[FILE_METADATA_PUBLISHER_INDEX] = "P";
  md.data[FILE_METADATA_ORIGIN_INDEX] = "http://example.org/";
  md.data[FILE_METADATA_VERSION_INDEX] = "1.2";
  md.data[FILE_METADATA_LICENSETYPE_INDEX] = "freeware";
  md.data[FILE_METADATA_SHORTDESCRIPTION_INDEX] = "Short";
  md.shortdescription_extra[0] = "fr=Bonjour";
  md.data[FILE_METADATA_TRACKNUMBER_INDEX] = "7";
  fi.data_string[FILE_FILEINFO_STRING_MIME_INDEX] = "image/jpeg";
  // Two languages become two Bag items, which the dc:language check below looks for.
  fi.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX] = "en, de";
  fi.data_string[FILE_FILEINFO_STRING_FFID_INDEX] = "000000001-01-0000000";
  fi.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = "c";
  // The checksum is looked for only as text in the packet, not in the records read back.
  fi.crc_info = {true, 123456};
  std::string packet = Write(md, fi, sig_xmp_standard).value();
  Records r = Read(packet);
  EXPECT_EQ(r.error, ok);
  for (int i : {FILE_METADATA_TITLE_INDEX, FILE_METADATA_CREATOR_INDEX, FILE_METADATA_SUBJECT_INDEX,
                FILE_METADATA_DESCRIPTION_INDEX, FILE_METADATA_DATE_INDEX, FILE_METADATA_RIGHTS_INDEX,
                FILE_METADATA_SOURCE_INDEX, FILE_METADATA_PUBLISHER_INDEX, FILE_METADATA_ORIGIN_INDEX,
                FILE_METADATA_VERSION_INDEX, FILE_METADATA_LICENSETYPE_INDEX,
                FILE_METADATA_SHORTDESCRIPTION_INDEX, FILE_METADATA_TRACKNUMBER_INDEX})
    EXPECT_EQ(r.metadata.data[i], md.data[i]) << i;
  EXPECT_EQ(r.metadata.title_extra, md.title_extra);
  EXPECT_EQ(r.metadata.description_extra, md.description_extra);
  EXPECT_EQ(r.metadata.shortdescription_extra, md.shortdescription_extra);
  for (int i : {FILE_FILEINFO_STRING_MIME_INDEX, FILE_FILEINFO_STRING_LANGUAGES_INDEX,
                FILE_FILEINFO_STRING_FFID_INDEX, FILE_FILEINFO_STRING_COMMENT_INDEX})
    EXPECT_EQ(r.fileinfo.data_string[i], fi.data_string[i]) << i;
  // The checksum is written as its decimal value.
  EXPECT_NE(packet.find("<qiv:crc32>123456</qiv:crc32>"), std::string::npos);
  EXPECT_NE(packet.find("<dc:language><rdf:Bag><rdf:li>en</rdf:li><rdf:li>de</rdf:li></rdf:Bag></dc:language>"),
            std::string::npos);
  // The short description is written as an Alt: the default item first, then each extra language
  // under its own tag.
  EXPECT_NE(packet.find("<qiv:shortdescription><rdf:Alt><rdf:li xml:lang=\"x-default\">Short</rdf:li>"
                        "<rdf:li xml:lang=\"fr\">Bonjour</rdf:li></rdf:Alt></qiv:shortdescription>"),
            std::string::npos);
  EXPECT_NE(packet.find("Caf\xC3\xA9 &lt;&amp;&gt; "), std::string::npos);
}

// A description in a namespace the writer does not handle, with an entity and non-ASCII bytes in
// an attribute and a language-tagged item; a merge must copy it untouched.
const std::string FOREIGN =
    "<rdf:Description rdf:about=\"\" xmlns:foo=\"http://example.org/foo/\" foo:attr=\"A &amp; B \xC3\xA9\">"
    "<foo:prop><rdf:Bag><rdf:li>x</rdf:li><rdf:li xml:lang=\"de\">y</rdf:li></rdf:Bag></foo:prop>"
    "</rdf:Description>";

// The input carries an xpacket wrapper, so the writer keeps that wrapper even though the standard
// signature is asked for.
TEST(XmpWrite, MergingKeepsForeignPropertiesByteForByte)
{
  std::string input = Packet(FOREIGN + Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old"
                                                   "</rdf:li></rdf:Alt></dc:title><dc:source>S</dc:source>",
                                                   " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""));
  // The new title contains non-ASCII bytes, so the check covers UTF-8 passing through a merge as
  // well as the replacement.
  std::string packet = Write(Titled("New \xE2\x82\xAC"), tfileinfo{}, sig_xmp_standard, input).value();
  // The unknown description must appear exactly as it was given, not reserialised.
  EXPECT_NE(packet.find(FOREIGN), std::string::npos) << packet;
  EXPECT_EQ(packet.rfind("<?xpacket begin=", 0), 0u);
  EXPECT_NE(packet.find("<?xpacket end=\"w\"?>"), std::string::npos);
  // The old title item must be gone entirely, not just shadowed by a new one.
  EXPECT_EQ(packet.find("Old"), std::string::npos);
  Records r = Read(packet);
  EXPECT_EQ(r.error, ok);
  EXPECT_EQ(r.metadata.data[FILE_METADATA_TITLE_INDEX], "New \xE2\x82\xAC");
  EXPECT_EQ(r.metadata.data[FILE_METADATA_SOURCE_INDEX], "S");  // not in the records: kept
}

// Marking a field as deleted behaves differently per field: the title keeps an empty default item,
// subject and rights are removed, and a property the records do not hold stays.
TEST(XmpWrite, DeletedFields)
{
  std::string input = Packet(Description(
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>"
      "<dc:subject><rdf:Bag><rdf:li>s</rdf:li></rdf:Bag></dc:subject>"
      "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">R</rdf:li></rdf:Alt></dc:rights>"
      "<dc:coverage>C</dc:coverage>",
      NS_ALL));
  tmetadata md;
  md.data_deleted[FILE_METADATA_TITLE_INDEX] = true;
  md.data_deleted[FILE_METADATA_SUBJECT_INDEX] = true;
  md.data_deleted[FILE_METADATA_RIGHTS_INDEX] = true;
  // The records hold nothing but the three deletion marks, so every other property in the input
  // must come through unchanged.
  std::string packet = Write(md, tfileinfo{}, sig_xmp_none, input).value();
  EXPECT_NE(packet.find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"></rdf:li></rdf:Alt></dc:title>"),
            std::string::npos);
  EXPECT_EQ(packet.find("dc:subject"), std::string::npos);
  EXPECT_EQ(packet.find("dc:rights"), std::string::npos);
  EXPECT_NE(packet.find("<dc:coverage>C</dc:coverage>"), std::string::npos);
}

// Each qiv property the records hold is replaced where it stands; properties the records leave
// empty stay as they were.
TEST(XmpWrite, QivPropertiesAreReplacedOneByOne)
{
  // One description holds the Dublin Core and qiv properties.
  std::string input = Packet(Description("<dc:source>S</dc:source><qiv:comment>old comment</qiv:comment>"
                                         "<qiv:revision>0.9</qiv:revision><qiv:source>http://old.org/</qiv:source>"
                                         "<qiv:shortdescription>Old short</qiv:shortdescription>",
                                         NS_ALL));
  tmetadata md;
  // Only the origin is set, and it is written as qiv:source in the old element's place.
  md.data[FILE_METADATA_ORIGIN_INDEX] = "http://example.org/";
  std::string packet = Write(md, tfileinfo{}, sig_xmp_none, input).value();
  // The four qiv elements are checked in one string, so their order must not change and nothing
  // may be put between them.
  EXPECT_NE(packet.find("<qiv:comment>old comment</qiv:comment><qiv:revision>0.9</qiv:revision>"
                        "<qiv:source>http://example.org/</qiv:source>"
                        "<qiv:shortdescription>Old short</qiv:shortdescription>"),
            std::string::npos)
      << packet;
  Records r = Read(packet);
  EXPECT_EQ(r.error, ok);
  EXPECT_EQ(r.metadata.data[FILE_METADATA_ORIGIN_INDEX], "http://example.org/");
  // The Dublin Core source and the qiv source are separate fields; changing one leaves the other.
  EXPECT_EQ(r.metadata.data[FILE_METADATA_SOURCE_INDEX], "S");
  // A cleared qiv field goes; a format identifier joins the others.
  md = tmetadata{};
  // A deleted version removes qiv:revision, the element that carries it.
  md.data_deleted[FILE_METADATA_VERSION_INDEX] = true;
  md.data[FILE_METADATA_SHORTDESCRIPTION_INDEX] = "New short";
  tfileinfo fi;
  fi.data_string[FILE_FILEINFO_STRING_FFID_INDEX] = "000000001-60-0015930";
  // The write starts again from the original input, not from the packet of the first write.
  packet = Write(md, fi, sig_xmp_none, input).value();
  EXPECT_EQ(packet.find("qiv:revision"), std::string::npos) << packet;
  r = Read(packet);
  EXPECT_EQ(r.metadata.data[FILE_METADATA_SHORTDESCRIPTION_INDEX], "New short");
  // The origin was not set this time, so the old qiv:source reads back.
  EXPECT_EQ(r.metadata.data[FILE_METADATA_ORIGIN_INDEX], "http://old.org/");
  EXPECT_EQ(r.fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX], "old comment");
  EXPECT_EQ(r.fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX], "000000001-60-0015930");
  // Records without qiv fields leave the qiv properties alone.
  EXPECT_NE(Write(Titled("T"), tfileinfo{}, sig_xmp_none, input).value().find("<qiv:comment>old comment"),
            std::string::npos);
}

// Today's date replaces the old MetadataDate in its place, the rating stays after it, and the new
// track number replaces the old one in place.
TEST(XmpWrite, DatesAndTrackNumberTakeTheirPlace)
{
  std::string input = Packet(Description("<xmp:MetadataDate>1999-01-01</xmp:MetadataDate><xmp:Rating>3</xmp:Rating>"
                                         "<xmpDM:trackNumber>1</xmpDM:trackNumber>",
                                         NS_ALL));
  tmetadata md;
  md.data[FILE_METADATA_TRACKNUMBER_INDEX] = "9";
  std::string packet = Write(md, tfileinfo{}, sig_xmp_none, input).value();
  EXPECT_NE(packet.find("<xmp:MetadataDate>" + Today() + "</xmp:MetadataDate><xmp:Rating>3</xmp:Rating>"
                        "<xmpDM:trackNumber>9</xmpDM:trackNumber>"),
            std::string::npos)
      << packet;
}

// The old packet's title items and the slot the reader gives each: a
// rewrite with a new default title replaces exactly those the reader took
// for the default title, and keeps every other one where the reader finds
// it again.
TEST(XmpWrite, ReaderAndWriterAgreeOnEachItemsLanguage)
{
  struct Case {
    const char *lang;    // the old item's xml:lang
    int slot;            // 0 default, -1 no slot
    const char *stored;  // the item in the language slots
  };
  // Tags the reader treats as the default, tags it maps to the German slot in several spellings,
  // and tags it has no slot for.
  const Case cases[] = {{"x'default", 0, ""},
                        {"", 0, ""},
                        {"X-Default", 0, ""},
                        {"eng", 0, ""},
                        {" de ", FILE_LAMG_INDEX_DE, "de=Item"},
                        {"DE", FILE_LAMG_INDEX_DE, "de=Item"},
                        {"de-CH", FILE_LAMG_INDEX_DE, "de-CH=Item"},
                        {"DE-ch", FILE_LAMG_INDEX_DE, "de-ch=Item"},
                        {"de-CH-1901-x", FILE_LAMG_INDEX_DE, "de-CH-1901=Item"},  // the reader keeps 10 characters
                        {"de-CH_x", FILE_LAMG_INDEX_DE, "de=Item"},               // a subtag a value cannot carry
                        {"&#100;e", FILE_LAMG_INDEX_DE, "de=Item"},
                        {"it", -1, ""},
                        {"x-klingon", -1, ""}};
  // Each case builds a title with a "First" default item followed by one item under the case's
  // tag.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lang);
    const std::string input =
        Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">First</rdf:li><rdf:li xml:lang=\"" +
                               std::string(c.lang) + "\">Item</rdf:li></rdf:Alt></dc:title>",
                           NS_ALL));
    const Records before = Read(input);
    // When the tag maps to slot 0, the later item wins as the title over "First".
    EXPECT_EQ(before.metadata.data[FILE_METADATA_TITLE_INDEX], c.slot == 0 ? "Item" : "First");
    EXPECT_EQ(before.metadata.title_extra[0], c.stored);
    std::string primary;
    // Character references in the tag are resolved first, as the reader does, so "&#100;e" is
    // looked up in its resolved form; the slot lookup must agree with what the reader did.
    EXPECT_EQ(XMPLanguageSlot(ResolveReferencesUTF8(c.lang), primary), c.slot);
    // The new title replaces whatever the reader showed as the title.
    const std::string packet = Write(Titled("New"), tfileinfo{}, sig_xmp_none, input).value();
    const Records after = Read(packet);
    EXPECT_EQ(after.metadata.data[FILE_METADATA_TITLE_INDEX], "New") << packet;
    // The extra languages must read back exactly as before the write.
    EXPECT_EQ(after.metadata.title_extra, before.metadata.title_extra);
    // The old item survives only when the reader did not take it as the default title; otherwise
    // the new title replaces it.
    EXPECT_EQ(packet.find(">Item<") != std::string::npos, c.slot != 0) << packet;
  }
}

// A title item whose language tag is malformed, as a fuzzer found it: the
// reader shows it as the title, so a new title replaces it.
TEST(XmpWrite, AMalformedDefaultLanguageIsReplacedByTheNewTitle)
{
  const std::string input = Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x'default\">Caf\xC3\xA9</rdf:li>"
                                               "<rdf:li xml:lang=\"de\">Titel</rdf:li></rdf:Alt></dc:title>",
                                               NS_ALL));
  // The assertion confirms the reader shows this item as the title; the rest of the test depends
  // on it.
  ASSERT_EQ(Read(input).metadata.data[FILE_METADATA_TITLE_INDEX], "Caf\xC3\xA9");
  const Records after = Read(Write(Titled("Fuzz \xC3\xA9 & <title>"), tfileinfo{}, sig_xmp_packet_rw, input).value());
  EXPECT_EQ(after.metadata.data[FILE_METADATA_TITLE_INDEX], "Fuzz \xC3\xA9 & <title>");
  // The German item is kept, since only the default title was set.
  EXPECT_EQ(after.metadata.title_extra[0], "de=Titel");
}

// A title inside another property's structure value, as a fuzzer found it:
// it is that value's, not the file's, so the writer leaves it where it is
// and the new title is what reads back.
TEST(XmpWrite, ATitleOfANestedDescriptionIsNotReplacedNorRead)
{
  // A title inside a structured value of another property; it sits below the file's own
  // description and must be neither read nor replaced.
  const std::string nested = "<foo:s><rdf:Description><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Nested"
                             "</rdf:li></rdf:Alt></dc:title></rdf:Description></foo:s>";
  const std::string input =
      Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>",
                         NS_ALL) +
             Description(nested, " xmlns:foo=\"http://example.org/foo/\""));
  // Before the write the reader already ignores the nested title and shows "Old".
  ASSERT_EQ(Read(input).metadata.data[FILE_METADATA_TITLE_INDEX], "Old");
  const std::string written = Write(Titled("New"), tfileinfo{}, sig_xmp_packet_rw, input).value();
  EXPECT_EQ(Read(written).metadata.data[FILE_METADATA_TITLE_INDEX], "New");
  // The nested structure must be copied unchanged, its title included.
  EXPECT_NE(written.find(nested), std::string::npos) << written;
}

// Language slots the records set, clear ("xx=" with no text) or leave, over
// alternatives in every form the reader takes: what a record leaves stays,
// the default among it when the record does not set the default.
TEST(XmpWrite, LanguageSlotsSetClearedAndLeft)
{
  // The title has four items, the description appears once as a single language-tagged element and
  // once as an Alt, and the short description has three items.
  const std::string input = Packet(Description(
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li><rdf:li xml:lang=\"de\">Alt</rdf:li>"
      "<rdf:li xml:lang=\"fr\">Vieux</rdf:li><rdf:li xml:lang=\"it\">Vecchio</rdf:li></rdf:Alt></dc:title>"
      "<dc:description xml:lang=\"it\">Descrizione</dc:description>"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">D</rdf:li><rdf:li xml:lang=\"de\">B</rdf:li>"
      "</rdf:Alt></dc:description>"
      "<qiv:shortdescription><rdf:Alt><rdf:li xml:lang=\"x-default\">Short</rdf:li>"
      "<rdf:li xml:lang=\"fr\">Court</rdf:li><rdf:li xml:lang=\"it\">Breve</rdf:li></rdf:Alt></qiv:shortdescription>",
      NS_ALL));
  tmetadata md;
  // "de=" clears the German title and "fr=Nouveau" sets French; the title field stays empty, so
  // the old default title is kept.
  md.title_extra = {"de=", "fr=Nouveau"};  // the default title is left
  md.data[FILE_METADATA_DESCRIPTION_INDEX] = "D2";
  // Clearing German on the description removes its "B" item.
  md.description_extra[0] = "de=";
  md.data[FILE_METADATA_SHORTDESCRIPTION_INDEX] = "Short 2";
  const std::string packet = Write(md, tfileinfo{}, sig_xmp_none, input).value();
  const Records after = Read(packet);
  EXPECT_EQ(after.metadata.data[FILE_METADATA_TITLE_INDEX], "Old");
  // After the write only the French title reads back as an extra language; Italian has no slot and
  // is not read.
  EXPECT_EQ(after.metadata.title_extra, (tlanguagearray{"fr=Nouveau"}));
  EXPECT_EQ(after.metadata.data[FILE_METADATA_DESCRIPTION_INDEX], "D2");
  EXPECT_EQ(after.metadata.description_extra, tlanguagearray{});
  EXPECT_EQ(after.metadata.data[FILE_METADATA_SHORTDESCRIPTION_INDEX], "Short 2");
  EXPECT_EQ(after.metadata.shortdescription_extra, (tlanguagearray{"fr=Court"}));
  // Italian items stay in every field; the plain tagged description comes back as an Alt item.
  for (const char *kept : {"<rdf:li xml:lang=\"it\">Vecchio</rdf:li>", "<rdf:li xml:lang=\"it\">Descrizione</rdf:li>",
                           "<rdf:li xml:lang=\"it\">Breve</rdf:li>"})
    EXPECT_NE(packet.find(kept), std::string::npos) << kept << "\n" << packet;
  // "Alt<" is the end of the cleared German title; it must be gone.
  EXPECT_EQ(packet.find("Alt<"), std::string::npos) << packet;
  EXPECT_EQ(packet.find(">B<"), std::string::npos) << packet;
  // Clearing the last language of a short description leaves its text.
  md = tmetadata{};
  // Clearing French and Italian on the short description leaves only its default item; the text
  // stays.
  md.shortdescription_extra = {"fr=", "it="};
  const std::string plain = Write(md, tfileinfo{}, sig_xmp_none, packet).value();
  EXPECT_NE(plain.find("<qiv:shortdescription><rdf:Alt><rdf:li xml:lang=\"x-default\">Short 2</rdf:li></rdf:Alt>"),
            std::string::npos)
      << plain;
  EXPECT_EQ(Read(plain).metadata.data[FILE_METADATA_SHORTDESCRIPTION_INDEX], "Short 2");
}

// One prefix for two namespaces: the rdf prefix names the qiv namespace on
// the description, which is where new items would go.
const std::string RDF_PREFIX_NAMES_QIV =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://example.org/not-rdf#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:rdf=\"http://ns.qivara.org/qiv/1.0/\" qiv:crc32=\"123\"><dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";

// A packet the writer must refuse, with a name for the test listing.
struct RefusedCase {
  const char *name;
  std::string input;
};

// The case's name, for test listings.
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

// Parameterised fixture: one test run for each refused packet.
class XmpWriteRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(XmpWriteRefuses, LeavesTheOutputEmpty)
{
  // Each refusal must give nullopt, which Write only returns after finding the output empty.
  EXPECT_EQ(Write(Titled("T"), tfileinfo{}, sig_xmp_standard, GetParam().input), std::nullopt);
}

// The generator uses each case's name as the test name, so names must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmpWriteRefuses,
    testing::Values(
        RefusedCase{"NotXml", "<x:xmpmeta><rdf:RDF><unclosed"},
        RefusedCase{"UnclosedRdf", "<rdf:RDF><unclosed"},
        RefusedCase{"NoRdfElement", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other/></x:xmpmeta>"},
        RefusedCase{"PlainText", "just some text"},
        RefusedCase{"RdfPrefixNamesQiv", RDF_PREFIX_NAMES_QIV},
        RefusedCase{"DescriptionRebindsRdfToQiv",
                    Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt>"
                                       "</dc:title>",
                                       " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                                       " xmlns:rdf=\"http://ns.qivara.org/qiv/1.0/\""))},
        // A text longer than the document builder keeps: not read whole.
        RefusedCase{"LongText", Packet("<rdf:Description xmlns:foo=\"http://example.org/foo/\"><foo:a>" +
                                       std::string(XML_MAX_CHARS + 1, 't') + "</foo:a></rdf:Description>")}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// ---- The sidecar store's rewrite ---------------------------------------------

class XmpSidecarWrite : public xmptest::TempFolder {
protected:
  // Opens the described file in the sidecar store, sets the default title and returns close's
  // status, since close is where the sidecar is rewritten.
  int WriteTitle(const std::string &name, const std::string &title, int mode = FILE_OPEN_FLAGS_WRITE)
  {
    tdhandle fdh = xmp_open(dir + name, mode);
    // A nullopt tag sets the default title, not one of the language slots.
    EXPECT_EQ(xmp_settitle(fdh, std::nullopt, title), FILE_STATUS_OK);
    return xmp_close(fdh);
  }
  // Opens the file read-only, reads its records and returns only the title.
  std::string ReadTitle(const std::string &name)
  {
    tdhandle fdh = xmp_open(dir + name, FILE_OPEN_FLAGS_READ);
    EXPECT_EQ(xmp_readinfo(fdh), FILE_STATUS_OK);
    std::string title = fdh->metadata.data[FILE_METADATA_TITLE_INDEX];
    xmp_close(fdh);
    return title;
  }
};

// A title with multi-byte UTF-8 sequences of several lengths, written into a new sidecar and read
// back.
TEST_F(XmpSidecarWrite, NonAsciiTitleThroughTheSidecarAndBack)
{
  Write("photo.jpg", "j");
  const std::string title = "\xC3\x89t\xC3\xA9 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xF0\x9F\x93\xB7";
  ASSERT_EQ(WriteTitle("photo.jpg", title), FILE_STATUS_OK);
  // A newly created sidecar uses the standard wrapper, which begins with an XML declaration.
  EXPECT_EQ(Bytes("photo.xmp").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:xmpmeta", 0), 0u);
  // The folder listing must show nothing besides the file and its sidecar after the write.
  EXPECT_EQ(Names(), (std::vector<std::string>{"photo.jpg", "photo.xmp"}));  // no temporary file left
  EXPECT_EQ(ReadTitle("photo.jpg"), title);
}

// With a user's own ".bak" file present, the backup write takes the next free name, ".ba1", and
// leaves ".bak" and the described file alone.
TEST_F(XmpSidecarWrite, TheUsersOwnBakFileIsNotTouched)
{
  Write("photo.jpg", "j");
  Write("photo.xmp.bak", "the user's own copy");
  // The first write creates the sidecar, so the backup write has an old sidecar to copy.
  ASSERT_EQ(WriteTitle("photo.jpg", "New"), FILE_STATUS_OK);
  ASSERT_EQ(WriteTitle("photo.jpg", "Newer", FILE_OPEN_FLAGS_WRITE_BACKUP), FILE_STATUS_OK);
  EXPECT_EQ(Bytes("photo.xmp.bak"), "the user's own copy");
  EXPECT_EQ(Bytes("photo.jpg"), "j");
  EXPECT_EQ(ReadTitle("photo.jpg"), "Newer");
  EXPECT_EQ(Names(), (std::vector<std::string>{"photo.jpg", "photo.xmp", "photo.xmp.ba1", "photo.xmp.bak"}));
}

// Four threads each write their own field into one sidecar, again and again:
// every rewrite starts from the one before, so all four fields end in it, the
// sidecar is never seen empty and it keeps its mode.
TEST_F(XmpSidecarWrite, WritersOfOneSidecarFollowOneAnother)
{
  // The starting title gives the sidecar a field none of the threads writes, so the final check
  // can show it survived every rewrite.
  Write("photo.jpg", "j");
  ASSERT_EQ(WriteTitle("photo.jpg", "Start"), FILE_STATUS_OK);
  // A mode other than the default makes it visible whether rewrites keep the sidecar's
  // permissions.
  ASSERT_EQ(::chmod((dir + "photo.xmp").c_str(), 0640), 0);
  using Setter = int (*)(tdhandle, const std::optional<std::string> &);
  const Setter setters[] = {xmp_setcreator, xmp_setsubject, xmp_setsource, xmp_setrights};
  std::atomic<int> failures{0}, emptySeen{0};
  std::vector<std::thread> writers;
  for (Setter set : setters) {
    // The setter is captured by value, since the loop variable changes; the rest is shared by
    // reference and joined before the function returns.
    writers.emplace_back([&, set] {
      for (int round = 0; round < 10; ++round) {
        tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
        // Each round opens, sets one field and closes, so each close rewrites the sidecar from
        // what it holds at that moment.
        if (set(fdh, "value " + std::to_string(round)) != FILE_STATUS_OK || xmp_close(fdh) != FILE_STATUS_OK)
          ++failures;
        // The sidecar is read between other threads' rewrites; counting empty reads catches a
        // rewrite that empties the file before refilling it.
        if (Bytes("photo.xmp").empty())
          ++emptySeen;
      }
    });
  }
  // Every writer is joined before the shared counters and the sidecar are checked.
  for (std::thread &w : writers)
    w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(emptySeen, 0);
  tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_READ);
  ASSERT_EQ(xmp_readinfo(fdh), FILE_STATUS_OK);
  // The title written before the threads started must survive all forty rewrites.
  EXPECT_EQ(fdh->metadata.data[FILE_METADATA_TITLE_INDEX], "Start");
  for (int field : {FILE_METADATA_CREATOR_INDEX, FILE_METADATA_SUBJECT_INDEX, FILE_METADATA_SOURCE_INDEX,
                    FILE_METADATA_RIGHTS_INDEX})
    EXPECT_EQ(fdh->metadata.data[field], "value 9") << field;
  xmp_close(fdh);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "photo.xmp").c_str(), &st), 0);
  // Only the permission bits are compared; the file-type bits of st_mode are masked off.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"photo.jpg", "photo.xmp"}));
}

// The sidecar also holds an unknown description; the backup write must keep it and put the old
// title into ".ba1".
TEST_F(XmpSidecarWrite, ForeignPropertiesSurviveATitleChange)
{
  Write("photo.jpg", "j");
  Write("photo.xmp", Packet(FOREIGN + Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li>"
                                                  "</rdf:Alt></dc:title>",
                                                  NS_ALL)));
  ASSERT_EQ(WriteTitle("photo.jpg", "New", FILE_OPEN_FLAGS_WRITE_BACKUP), FILE_STATUS_OK);
  EXPECT_NE(Bytes("photo.xmp").find(FOREIGN), std::string::npos);
  EXPECT_EQ(ReadTitle("photo.jpg"), "New");
  EXPECT_NE(Bytes("photo.xmp.ba1").find("Old"), std::string::npos);
}

// A title saved into a sidecar reads back as it was saved, with the other
// fields of the packet; saving it again writes the same bytes; the described
// file is never touched.
TEST_F(XmpSidecarWrite, SavesReadBackAndAreStable)
{
  // Binds the RDF namespace to the prefix "r", for the case that uses no "rdf" prefix.
  const std::string rdf = " xmlns:r=\"" + std::string(URI_RDF) + "\"";
  struct Case {
    const char *name;
    std::string sidecar;  // empty: none yet
    std::string title;
    std::string creator;  // what the sidecar gives
    std::string kept;     // markup that the saves keep as it was
  };
  // What photo programs write: thirty attributes and more on one
  // description, long values, element names beyond ISO-8859-1.
  const std::string foo = " xmlns:foo=\"http://example.org/foo/\"";
  // 32 attributes from the helper plus one long attribute with escaped brackets, all on one
  // description.
  const std::string attributes = ManyAttributes(32) + " foo:long=\"" + std::string(400, 'L') + " &lt;&gt;\"";
  // Element names with non-ASCII bytes, kept as written.
  const std::string wide = "<foo:\xC5\x81\xC3\xB3" "d\xC5\xBA>x</foo:\xC5\x81\xC3\xB3" "d\xC5\xBA>";
  // Prefixes as long as some programs make them up.
  const std::string dcLong = "dc" + std::string(68, 'E');
  // A 203-character prefix for an unknown namespace.
  const std::string fooLong = "foo" + std::string(200, 'o');
  const std::string unknownLong = "<" + fooLong + ":thing a=\"1\">x &amp; y</" + fooLong + ":thing>";
  // Cases with an empty sidecar start from no sidecar; the kept string is markup that must appear
  // unchanged after the first save.
  const Case cases[] = {
      {"photo program packet",
       Packet(Description(wide + "<dc:creator><rdf:Seq><rdf:li>C</rdf:li></rdf:Seq></dc:creator>",
                          NS_ALL + foo + attributes)),
       "T", "C", attributes + ">" + wide},
      {"carriage return", "", "line 1\rline 2", "", "line 1&#13;line 2"},
      {"line ends and reference-like text", "", "a\r\nb &#13; &amp; <c> \"d\"", "", "&amp;#13; &amp;amp; &lt;c&gt;"},
      {"attribute holding >",
       Packet(Description("<dc:creator><rdf:Seq><rdf:li>C</rdf:li></rdf:Seq></dc:creator>",
                          NS_ALL + " xmp:Label=\"Q &gt; R\" xmp:Rating='1'")),
       "T", "C", "xmp:Label=\"Q &gt; R\""},
      {"RDF under another prefix",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF" + rdf + "><r:Description r:about=\"\"" + NS_ALL +
           "><dc:title><r:Alt><r:li xml:lang=\"x-default\">Old</r:li></r:Alt></dc:title>"
           "<dc:creator><r:Seq><r:li>C</r:li></r:Seq></dc:creator></r:Description></r:RDF></x:xmpmeta>",
       "New", "C", "<r:li>C</r:li>"},
      {"Dublin Core under a long prefix",
       Packet(Description("<" + dcLong + ":title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></" +
                              dcLong + ":title><" + dcLong + ":creator><rdf:Seq><rdf:li>C</rdf:li></rdf:Seq></" +
                              dcLong + ":creator>",
                          " xmlns:" + dcLong + "=\"" + std::string(URI_DUBLINCORE) + "\"")),
       "New", "C", "<" + dcLong + ":title>"},
      {"unknown element under a long prefix",
       Packet(Description(unknownLong + "<dc:creator><rdf:Seq><rdf:li>C</rdf:li></rdf:Seq></dc:creator>",
                          NS_ALL + " xmlns:" + fooLong + "=\"http://example.org/foo/\"")),
       "T", "C", unknownLong},
  };
  // Each case starts with a fresh described file and its own sidecar, if any.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("photo.jpg", "j");
    if (!c.sidecar.empty())
      Write("photo.xmp", c.sidecar);
    ASSERT_EQ(WriteTitle("photo.jpg", c.title), FILE_STATUS_OK);
    // The bytes after the first save; the second save of the same title must reproduce them
    // exactly.
    const std::string first = Bytes("photo.xmp");
    tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_READ);
    ASSERT_EQ(xmp_readinfo(fdh), FILE_STATUS_OK);
    EXPECT_EQ(fdh->metadata.data[FILE_METADATA_TITLE_INDEX], c.title);
    EXPECT_EQ(fdh->metadata.data[FILE_METADATA_CREATOR_INDEX], c.creator);
    xmp_close(fdh);
    EXPECT_NE(first.find(c.kept), std::string::npos);
    ASSERT_EQ(WriteTitle("photo.jpg", c.title), FILE_STATUS_OK);
    EXPECT_EQ(Bytes("photo.xmp"), first);
    // The described file must still hold its single byte after both saves.
    EXPECT_EQ(Bytes("photo.jpg"), "j");
    // The sidecar is removed so the next case starts from its own sidecar or from none.
    std::remove((dir + "photo.xmp").c_str());
  }
}

// A text longer than XML_MAX_CHARS cannot be read whole, so close reports the update as denied and
// the sidecar stays byte for byte.
TEST_F(XmpSidecarWrite, APacketBeyondTheReadersLimitsIsNotRewritten)
{
  Write("photo.jpg", "j");
  const std::string original = Packet("<rdf:Description xmlns:foo=\"http://example.org/foo/\"><foo:a>" +
                                      std::string(XML_MAX_CHARS + 1, 't') + "</foo:a></rdf:Description>");
  Write("photo.xmp", original);
  EXPECT_EQ(WriteTitle("photo.jpg", "New"), FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(Bytes("photo.xmp"), original);
}

// The sidecar binds rdf to two namespaces; close refuses the rewrite, leaves the file and creates
// no other file.
TEST_F(XmpSidecarWrite, APacketWithOnePrefixForTwoNamespacesIsNotRewritten)
{
  Write("photo.jpg", "j");
  Write("photo.xmp", RDF_PREFIX_NAMES_QIV);
  EXPECT_EQ(WriteTitle("photo.jpg", "New"), FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(Bytes("photo.xmp"), RDF_PREFIX_NAMES_QIV);
  EXPECT_EQ(Names(), (std::vector<std::string>{"photo.jpg", "photo.xmp"}));
}

// A folder where the sidecar would be: close reports access denied instead of replacing it.
TEST_F(XmpSidecarWrite, AnUnreadableSidecarIsNotOverwritten)
{
  ASSERT_EQ(::mkdir((dir + "photo.xmp").c_str(), 0700), 0);
  EXPECT_EQ(WriteTitle("photo.jpg", "New"), FILE_STATUS_ACCESS_DENIED);
}

// A sidecar named in another case is found and written into; no second sidecar is created, and the
// old source property stays in it.
TEST_F(XmpSidecarWrite, AnExistingSidecarInAnotherCaseIsReused)
{
  Write("photo.jpg", "j");
  Write("PHOTO.XMP", Packet(Description("<dc:source>S</dc:source>", NS_ALL)));
  ASSERT_EQ(WriteTitle("photo.jpg", "New"), FILE_STATUS_OK);
  EXPECT_FALSE(Exists("photo.xmp"));
  EXPECT_NE(Bytes("PHOTO.XMP").find("<dc:source>S</dc:source>"), std::string::npos);
  EXPECT_EQ(ReadTitle("photo.jpg"), "New");
}

// A name that starts with a dot gets ".xmp" added to the whole name, not put in place of it.
TEST_F(XmpSidecarWrite, ADotFileGetsItsWholeName)
{
  Write(".bashrc", "b");
  ASSERT_EQ(WriteTitle(".bashrc", "Shell"), FILE_STATUS_OK);
  EXPECT_TRUE(Exists(".bashrc.xmp"));
  EXPECT_EQ(ReadTitle(".bashrc"), "Shell");
}

// Close without any field set must leave an existing sidecar untouched and still report success.
TEST_F(XmpSidecarWrite, AnEmptyRecordWritesNothing)
{
  Write("photo.xmp", "untouched");
  tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(Bytes("photo.xmp"), "untouched");
  // A described file that is itself named ".xmp": even with a title set, close reports success and
  // creates no file of that name.
  fdh = xmp_open(dir + "notes.xmp", FILE_OPEN_FLAGS_WRITE);
  ASSERT_EQ(xmp_settitle(fdh, std::nullopt, std::string("T")), FILE_STATUS_OK);
  EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
  EXPECT_FALSE(Exists("notes.xmp"));
}

// Setting an empty title is a deletion, and a record holding only deletions is still written, so
// the old title does not read back.
TEST_F(XmpSidecarWrite, ARecordThatOnlyDeletesIsWritten)
{
  Write("photo.jpg", "j");
  ASSERT_EQ(WriteTitle("photo.jpg", "Old"), FILE_STATUS_OK);
  tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  ASSERT_EQ(xmp_settitle(fdh, std::nullopt, std::string()), FILE_STATUS_OK);
  EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(ReadTitle("photo.jpg"), "");
}

// A sidecar as photo programs leave it: some seventy properties of several
// namespaces beside the rights, the title and the description in several
// languages, "it" among them (a language the records have no slot for).
std::string RichSidecar()
{
  // Sixty simple properties in a namespace the writer does not handle.
  std::string foreign;
  for (int i = 0; i < 60; ++i)
    foreign += "<foo:p" + std::to_string(i) + ">value " + std::to_string(i) + "</foo:p" + std::to_string(i) + ">";
  // Adds a Bag, two xmp properties and an xmpRights property, all of which the write must keep.
  foreign += "<foo:bag><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></foo:bag>"
             "<xmp:CreateDate>2001-02-03T04:05:06Z</xmp:CreateDate><xmp:Rating>3</xmp:Rating>"
             "<xmpRights:Marked>True</xmpRights:Marked>";
  const std::string dc =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li><rdf:li xml:lang=\"de\">Titel</rdf:li>"
      "<rdf:li xml:lang=\"it\">Titolo</rdf:li></rdf:Alt></dc:title>"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Desc</rdf:li>"
      "<rdf:li xml:lang=\"fr\">Descriptif</rdf:li><rdf:li xml:lang=\"it\">Descrizione</rdf:li></rdf:Alt>"
      "</dc:description>"
      "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Rights</rdf:li><rdf:li xml:lang=\"fr\">Rights-fr</rdf:li>"
      "<rdf:li xml:lang=\"de\">Rechte</rdf:li><rdf:li xml:lang=\"it\">Diritti</rdf:li></rdf:Alt></dc:rights>"
      "<dc:creator><rdf:Seq><rdf:li>C1</rdf:li><rdf:li>C2</rdf:li></rdf:Seq></dc:creator>"
      "<dc:subject><rdf:Bag><rdf:li>s1</rdf:li><rdf:li>s2</rdf:li></rdf:Bag></dc:subject>"
      "<dc:publisher><rdf:Bag><rdf:li>P</rdf:li></rdf:Bag></dc:publisher><dc:source>S</dc:source>";
  // One description holds all of it, with every namespace the writer handles plus the unknown one.
  return Packet(Description(dc + foreign, NS_ALL + " xmlns:foo=\"http://example.org/foo/\""));
}

// The alternatives the records cannot hold, as the sidecar has them.
const char *const OTHER_LANGUAGES[] = {
    "<rdf:li xml:lang=\"it\">Titolo</rdf:li>", "<rdf:li xml:lang=\"it\">Descrizione</rdf:li>",
    "<rdf:li xml:lang=\"fr\">Rights-fr</rdf:li>", "<rdf:li xml:lang=\"de\">Rechte</rdf:li>",
    "<rdf:li xml:lang=\"it\">Diritti</rdf:li>"};

// One field written into the rich sidecar: every other value reads as
// before, every property and alternative the records do not hold is still
// there byte for byte, and a second save writes the same bytes.
TEST_F(XmpSidecarWrite, OneFieldWrittenKeepsEveryOtherValueAndLanguage)
{
  using Setter = std::function<int(tdhandle)>;
  // A setter that changes one field, that field's index, and the value it must read back as.
  struct Case {
    const char *name;
    Setter set;
    int field;
    std::string value;
  };
  const Case cases[] = {
      {"version", [](tdhandle h) { return xmp_setversion(h, std::string("2.0")); }, FILE_METADATA_VERSION_INDEX,
       "2.0"},
      {"title", [](tdhandle h) { return xmp_settitle(h, std::nullopt, std::string("New")); },
       FILE_METADATA_TITLE_INDEX, "New"},
      {"rights", [](tdhandle h) { return xmp_setrights(h, std::string("Mine")); }, FILE_METADATA_RIGHTS_INDEX,
       "Mine"},
      {"description", [](tdhandle h) { return xmp_setdescription(h, std::nullopt, std::string("D2")); },
       FILE_METADATA_DESCRIPTION_INDEX, "D2"},
  };
  // The original records are read once; each case is compared against them after its write.
  const std::string original = RichSidecar();
  const Records before = Read(original);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("photo.jpg", "j");
    Write("photo.xmp", original);
    // Two saves of the same value: the second must give exactly the bytes of the first.
    for (int round = 0; round < 2; ++round) {
      const std::string previous = Bytes("photo.xmp");
      tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
      ASSERT_EQ(c.set(fdh), FILE_STATUS_OK);
      ASSERT_EQ(xmp_close(fdh), FILE_STATUS_OK);
      if (round == 1) {
        EXPECT_EQ(Bytes("photo.xmp"), previous);
      }
    }
    const std::string written = Bytes("photo.xmp");
    // Each of the sixty properties must be present with its value; the closing tag is cut before
    // the number, so "p1" cannot match "p10".
    for (int i = 0; i < 60; ++i) {
      const std::string p = "<foo:p" + std::to_string(i) + ">value " + std::to_string(i) + "</foo:p";
      EXPECT_NE(written.find(p), std::string::npos) << p;
    }
    for (const char *kept : OTHER_LANGUAGES)
      EXPECT_NE(written.find(kept), std::string::npos) << kept;
    EXPECT_NE(written.find("<foo:bag><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></foo:bag>"),
              std::string::npos);
    EXPECT_NE(written.find("<xmpRights:Marked>True</xmpRights:Marked>"), std::string::npos);
    Records after = Read(written);
    EXPECT_EQ(after.metadata.data[c.field], c.value);
    // The changed field is put back to its old value so that one whole-array comparison checks
    // that no other field moved.
    after.metadata.data[c.field] = before.metadata.data[c.field];
    EXPECT_EQ(after.metadata.data, before.metadata.data);
    EXPECT_EQ(after.metadata.title_extra, before.metadata.title_extra);
    EXPECT_EQ(after.metadata.description_extra, before.metadata.description_extra);
    // Each write stamps today's metadata date, so it is cleared before comparing the file-info
    // strings with the original.
    after.fileinfo.data_string[FILE_FILEINFO_STRING_METADATADATE_INDEX].clear();
    EXPECT_EQ(after.fileinfo.data_string, before.fileinfo.data_string);
  }
}

// A language the records give replaces its old item; the others stay, and
// a cleared rights keeps the rights of the other languages.
TEST_F(XmpSidecarWrite, WrittenLanguagesReplaceTheirOwnItemsOnly)
{
  Write("photo.jpg", "j");
  Write("photo.xmp", RichSidecar());
  tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  // The new default title replaces only the default item.
  ASSERT_EQ(xmp_settitle(fdh, std::nullopt, std::string("New")), FILE_STATUS_OK);
  // Setting German replaces only the German item; the old "Titel" must be gone.
  ASSERT_EQ(xmp_settitle(fdh, std::string("de"), std::string("Neu")), FILE_STATUS_OK);
  // An empty rights value removes the default rights item but keeps the French, German and Italian
  // ones.
  ASSERT_EQ(xmp_setrights(fdh, std::string()), FILE_STATUS_OK);
  ASSERT_EQ(xmp_close(fdh), FILE_STATUS_OK);
  const std::string written = Bytes("photo.xmp");
  EXPECT_EQ(written.find("Titel"), std::string::npos);
  EXPECT_EQ(written.find(">Rights<"), std::string::npos);
  for (const char *kept : OTHER_LANGUAGES)
    EXPECT_NE(written.find(kept), std::string::npos) << kept;
  const Records after = Read(written);
  EXPECT_EQ(after.metadata.data[FILE_METADATA_TITLE_INDEX], "New");
  EXPECT_EQ(after.metadata.title_extra[0], "de=Neu");
  EXPECT_EQ(after.metadata.data[FILE_METADATA_RIGHTS_INDEX], "");
}

// The title, description and short description as photo tools write them:
// a default item and two regional items of one language, then another
// language. A packet of one line, so that a description file can hold it.
std::string RegionalPacket()
{
  // A default item, two regional English items and a German one, used for all three fields.
  const std::string alt = "<rdf:Alt><rdf:li xml:lang=\"x-default\">Sunset</rdf:li>"
                          "<rdf:li xml:lang=\"en-US\">Sunset (US)</rdf:li>"
                          "<rdf:li xml:lang=\"en-GB\">Sunset (UK)</rdf:li>"
                          "<rdf:li xml:lang=\"de\">Abend</rdf:li></rdf:Alt>";
  // An rdf:RDF element with no wrapper around it, all on one line, so it fits in one line of a
  // description file.
  return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         Description("<dc:title>" + alt + "</dc:title><dc:description>" + alt +
                         "</dc:description><qiv:shortdescription>" + alt + "</qiv:shortdescription>",
                     NS_ALL) +
         "</rdf:RDF>";
}

// What a save gives each of the three fields, through a store that keeps
// packets: a language value replaces the item under its tag (the one the
// records took it from) and keeps that item's tag whatever its case, the
// other items of its language stay; an emptied one removes its language; a
// tag without an item adds one; the default alone leaves every language.
TEST_F(XmpSidecarWrite, ALanguageValueReplacesTheItemOfItsTagAlone)
{
  using xmptest::TaggedItems;
  struct Case {
    const char *name;
    std::optional<std::string> fallback;                      // the default text, when set
    std::vector<std::pair<std::string, std::string>> values;  // (tag, text)
    TaggedItems items;
  };
  // The items as the regional packet holds them, in order; each case's expected items are derived
  // from this list.
  const TaggedItems old = {
      {"x-default", "Sunset"}, {"en-US", "Sunset (US)"}, {"en-GB", "Sunset (UK)"}, {"de", "Abend"}};
  // The old items with the one at index replaced, tag and text.
  auto with = [&](std::size_t index, std::pair<std::string, std::string> item) {
    TaggedItems items = old;
    items[index] = std::move(item);
    return items;
  };
  // The old items with one more added at the end.
  auto plus = [&](std::pair<std::string, std::string> item) {
    TaggedItems items = old;
    items.push_back(std::move(item));
    return items;
  };
  // Setting "en-GB" replaces index 2 and keeps its tag; "en-gb" does the same and keeps the stored
  // case; an empty "en-GB" removes both English items; "en" is a new item, not a replacement of
  // the regional ones; setting every language as read gives the old items back unchanged.
  const Case cases[] = {
      {"the default alone", "Dusk", {}, with(0, {"x-default", "Dusk"})},
      {"the en slot that showed en-GB", std::nullopt, {{"en-GB", "Dusk (UK)"}}, with(2, {"en-GB", "Dusk (UK)"})},
      {"its tag in another case", std::nullopt, {{"en-gb", "Dusk (UK)"}}, with(2, {"en-GB", "Dusk (UK)"})},
      {"an emptied slot", std::nullopt, {{"en-GB", ""}}, {{"x-default", "Sunset"}, {"de", "Abend"}}},
      {"a new language", std::nullopt, {{"fr", "Soir"}}, plus({"fr", "Soir"})},
      {"the code of regional items", std::nullopt, {{"en", "Dusk"}}, plus({"en", "Dusk"})},
      {"every language as read",
       std::nullopt,
       {{"en-US", "Sunset (US)"}, {"en-GB", "Sunset (UK)"}, {"de", "Abend"}},
       old},
  };
  using TLangSetter = int (*)(tdhandle, const std::optional<std::string> &, const std::optional<std::string> &);
  // Each store has its own open, close, setters, a way to put the regional packet in place and a
  // way to get its packet back out.
  struct Store {
    const char *name;
    xxx_open open;
    xxx_close close;
    TLangSetter settitle, setdescription, setshortdescription;
    std::function<void()> put;            // the regional packet in the store
    std::function<std::string()> packet;  // the store's packet
  };
  // The sidecar store keeps the packet as the whole file; the description file keeps it in one
  // line after the file name and the text.
  const Store stores[] = {
      {"sidecar", xmp_open, xmp_close, xmp_settitle, xmp_setdescription, xmp_setshortdescription,
       [this] { Write("photo.xmp", RegionalPacket()); }, [this] { return Bytes("photo.xmp"); }},
      {"description file", qiv_open, qiv_close, qiv_settitle, qiv_setdescription, qiv_setshortdescription,
       [this] { Write("DESCRIPT.ION", "photo.jpg Sunset\x04\x10" + RegionalPacket() + "\r\n"); },
       [this] {
         // The packet lies between the two bytes that follow the text and the line's CRLF.
         const std::string entry = Bytes("DESCRIPT.ION");
         const std::size_t start = entry.find("\x04\x10") + 2;
         return entry.substr(start, entry.find("\r\n") - start);
       }},
  };
  // Every case runs against both stores and must give the same items in each.
  for (const Store &store : stores) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(store.name) + ": " + c.name);
      Write("photo.jpg", "j");
      store.put();
      tdhandle fdh = store.open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
      // The three fields get the same setter calls, so each must end with the same items.
      for (TLangSetter set : {store.settitle, store.setdescription, store.setshortdescription}) {
        // The default is set with a nullopt tag, before any tagged value.
        if (c.fallback) {
          EXPECT_EQ(set(fdh, std::nullopt, c.fallback), FILE_STATUS_OK);
        }
        for (const auto &[tag, text] : c.values)
          EXPECT_EQ(set(fdh, tag, text), FILE_STATUS_OK) << tag;
      }
      ASSERT_EQ(store.close(fdh), FILE_STATUS_OK);
      const std::string packet = store.packet();
      // Each member pointer picks the reader collection for one field; Items parses the packet and
      // returns that field's tag and text pairs in order.
      for (TDCInfoCollection TXMPReader::*alternative :
           {&TXMPReader::DCTitleCollection, &TXMPReader::DCDescriptionCollection,
            &TXMPReader::qivShortDescriptionCollection})
        EXPECT_EQ(xmptest::Items(packet, alternative), c.items) << packet;
    }
  }
}

}  // namespace
}  // namespace qiv
