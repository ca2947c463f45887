/*
 * Tests the XMP reader and the mapping of what it collects into the two records, through the
 * xmptest helpers: Read turns packet text into Records, with metadata, fileinfo and the warning
 * raised. The parameterized XmpReadField suite reads one packet per FieldCase and compares one
 * field, and Value picks whether that field is a metadata entry or a technical string. Separate
 * tests cover language slots, warnings, date conversion, the bounds on long text and long lists,
 * input that is not XML, and CheckIfMustWriteQiv. No test shares state with another: each builds
 * its own packet and records.
 */
#include "filelib/metadata/xmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dates.h"
#include "testsupport/xmptest.h"

namespace qiv {
namespace {

using xmptest::Description;
using xmptest::ManyAttributes;
using xmptest::NS_ALL;
using xmptest::Packet;
using xmptest::Read;
using xmptest::Records;

const std::string &Field(const Records &r, int idx) { return r.metadata.data[idx]; }

// ---- Reading: one packet, one field -------------------------------------------

struct FieldCase {
  // Becomes the test's name through the naming lambda of the suite, so it must be unique and made
  // of letters, digits and underscores only.
  const char *name;
  // The whole text given to Read: mostly built by Packet and Description, but written out in full
  // where the wrapper or rdf:RDF itself is under test.
  std::string packet;
  int field;  // metadata index, or -index for a technical string
  // Empty where the case shows that a value is refused or ignored, since an empty text is an
  // absent value.
  std::string expected;
};

// The case's name, for test listings.
void PrintTo(const FieldCase &c, std::ostream *os) { *os << c.name; }

// Lets one FieldCase list mix both records: the sign of field chooses the record, and its
// magnitude is the index.
std::string Value(const Records &r, int field)
{
  // A negative field is negated back, so -FILE_FILEINFO_STRING_MIME_INDEX reads
  // data_string[FILE_FILEINFO_STRING_MIME_INDEX]. Zero is not greater than zero, so field 0 reads
  // fileinfo.data_string[0], never metadata.data[0].
  return field > 0 ? r.metadata.data[field] : r.fileinfo.data_string[-field];
}

// Holds no state; each FieldCase runs GivesTheValue once on a fresh read.
class XmpReadField : public testing::TestWithParam<FieldCase> {};

// A prefix as long as those some programs make up (70 characters).
const std::string LONG_PREFIX = "dc" + std::string(68, 'E');


TEST_P(XmpReadField, GivesTheValue)
{
  // Reads the case's packet from scratch and checks only the one chosen field; what else the
  // packet fills is not looked at here.
  EXPECT_EQ(Value(Read(GetParam().packet), GetParam().field), GetParam().expected);
}

// Three items of one language alternative: x-default "A", German "B" and Italian "C". AltDefault
// expects "A" in the title field, and LanguageSlotsTakeSupportedLanguagesOnly uses the same items
// to check which languages get a slot.
const std::string ALT_TITLE =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li><rdf:li xml:lang=\"de\">B</rdf:li>"
    "<rdf:li xml:lang=\"it\">C</rdf:li></rdf:Alt></dc:title>";

// The lambda names each instantiated test after FieldCase::name, so a failure report reads as, for
// example, Cases/XmpReadField.GivesTheValue/SeqJoined.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmpReadField,
    testing::Values(
        FieldCase{"AttributeOnStartTag",
                  Packet("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                         "dc:title=\"T\"></rdf:Description>"),
                  FILE_METADATA_TITLE_INDEX, "T"},
        // Writers commonly close an attribute-only description at once.
        FieldCase{"AttributeOnEmptyDescription",
                  Packet("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                         "dc:title=\"T\"/>"),
                  FILE_METADATA_TITLE_INDEX, "T"},
        FieldCase{"AttributeReferencesResolved",
                  Packet("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                         "dc:source=\"Tom &amp; Jerry &lt;3\"/>"),
                  FILE_METADATA_SOURCE_INDEX, "Tom & Jerry <3"},
        FieldCase{"DeclaredOnRdfElement",
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + std::string(URI_RDF) +
                      "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><rdf:Description rdf:about=\"\">"
                      "<dc:source>S</dc:source></rdf:Description></rdf:RDF></x:xmpmeta>",
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"OtherPrefix", Packet(Description("<d:source>S</d:source>", " xmlns:d=\"" +
                                                                             std::string(URI_DUBLINCORE) + "\"")),
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"AltDefault", Packet(Description(ALT_TITLE, NS_ALL)), FILE_METADATA_TITLE_INDEX, "A"},
        FieldCase{"AltTwoDefaultsLaterWins",
                  Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li>"
                                     "<rdf:li xml:lang=\"x-default\">Z</rdf:li></rdf:Alt></dc:title>",
                                     NS_ALL)),
                  FILE_METADATA_TITLE_INDEX, "Z"},
        FieldCase{"SeqJoined",
                  Packet(Description("<dc:creator><rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Seq>"
                                     "</dc:creator>",
                                     NS_ALL)),
                  FILE_METADATA_CREATOR_INDEX, "a, b"},
        FieldCase{"BagJoined",
                  Packet(Description("<dc:subject><rdf:Bag><rdf:li>x</rdf:li><rdf:li>y</rdf:li>"
                                     "<rdf:li>z</rdf:li></rdf:Bag></dc:subject>",
                                     NS_ALL)),
                  FILE_METADATA_SUBJECT_INDEX, "x, y, z"},
        FieldCase{"BadDateRefused",
                  Packet(Description("<dc:date><rdf:Seq><rdf:li>2001-13-45</rdf:li></rdf:Seq></dc:date>", NS_ALL)),
                  FILE_METADATA_DATE_INDEX, ""},
        FieldCase{"DateTaken",
                  Packet(Description("<dc:date><rdf:Seq><rdf:li>2001-02-03</rdf:li></rdf:Seq></dc:date>", NS_ALL)),
                  FILE_METADATA_DATE_INDEX, "2001-02-03"},
        FieldCase{"ModifyDateFillsDate",
                  Packet(Description("<xmp:ModifyDate>2004-05-06T07:08:09Z</xmp:ModifyDate>", NS_ALL)),
                  FILE_METADATA_DATE_INDEX, "2004-05-06T07:08:09Z"},
        FieldCase{"UsageTermsAfterXmpBasic",
                  Packet(Description("<xmpRights:UsageTerms><rdf:Alt><rdf:li xml:lang=\"x-default\">U</rdf:li>"
                                     "</rdf:Alt></xmpRights:UsageTerms>",
                                     " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                                     "xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\"")),
                  FILE_METADATA_EULA_INDEX, "U"},
        FieldCase{"UsageTermsBeforeXmpBasic",
                  Packet(Description("<xmpRights:UsageTerms><rdf:Alt><rdf:li xml:lang=\"x-default\">U</rdf:li>"
                                     "</rdf:Alt></xmpRights:UsageTerms>",
                                     " xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\" "
                                     "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"")),
                  FILE_METADATA_EULA_INDEX, "U"},
        FieldCase{"MetadataDateBesideRights",
                  Packet(Description("<xmp:MetadataDate>2005-01-02</xmp:MetadataDate>",
                                     " xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\" "
                                     "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"")),
                  -FILE_FILEINFO_STRING_METADATADATE_INDEX, "2005-01-02"},
        FieldCase{"UntaggedLanguageIsDefault",
                  Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"eng\">E</rdf:li></rdf:Alt></dc:title>",
                                     NS_ALL)),
                  FILE_METADATA_TITLE_INDEX, "E"},
        FieldCase{"LanguagesAsBag",
                  Packet(Description("<dc:language><rdf:Bag><rdf:li>en</rdf:li><rdf:li>de</rdf:li></rdf:Bag>"
                                     "</dc:language>",
                                     NS_ALL)),
                  -FILE_FILEINFO_STRING_LANGUAGES_INDEX, "en, de"},
        FieldCase{"Format", Packet(Description("<dc:format>image/jpeg</dc:format>", NS_ALL)),
                  -FILE_FILEINFO_STRING_MIME_INDEX, "image/jpeg"},
        FieldCase{"FormatRefused", Packet(Description("<dc:format>jpeg</dc:format>", NS_ALL)),
                  -FILE_FILEINFO_STRING_MIME_INDEX, ""},
        FieldCase{"QivSource", Packet(Description("<qiv:source>http://example.org/</qiv:source>", NS_ALL)),
                  FILE_METADATA_ORIGIN_INDEX, "http://example.org/"},
        FieldCase{"QivRevision", Packet(Description("<qiv:revision>1.2</qiv:revision>", NS_ALL)),
                  FILE_METADATA_VERSION_INDEX, "1.2"},
        FieldCase{"QivLicense", Packet(Description("<qiv:licensetype>freeware</qiv:licensetype>", NS_ALL)),
                  FILE_METADATA_LICENSETYPE_INDEX, "freeware"},
        FieldCase{"QivLicenseRefused", Packet(Description("<qiv:licensetype>gratis</qiv:licensetype>", NS_ALL)),
                  FILE_METADATA_LICENSETYPE_INDEX, ""},
        FieldCase{"QivComment", Packet(Description("<qiv:comment>c</qiv:comment>", NS_ALL)),
                  -FILE_FILEINFO_STRING_COMMENT_INDEX, "c"},
        FieldCase{"QivFFID", Packet(Description("<qiv:ffid>000000001-01-0000000</qiv:ffid>", NS_ALL)),
                  -FILE_FILEINFO_STRING_FFID_INDEX, "000000001-01-0000000"},
        FieldCase{"QivShortDescriptionAttribute",
                  Packet("<rdf:Description xmlns:qiv=\"http://ns.qivara.org/qiv/1.0/\" qiv:shortdescription=\"S\"/>"),
                  FILE_METADATA_SHORTDESCRIPTION_INDEX, "S"},
        FieldCase{"TrackNumber", Packet(Description("<xmpDM:trackNumber>7</xmpDM:trackNumber>", NS_ALL)),
                  FILE_METADATA_TRACKNUMBER_INDEX, "7"},
        FieldCase{"ArtistFallsBackToCreator", Packet(Description("<xmpDM:artist>Band</xmpDM:artist>", NS_ALL)),
                  FILE_METADATA_CREATOR_INDEX, "Band"},
        FieldCase{"CreatorBeatsArtist",
                  Packet(Description("<xmpDM:artist>Band</xmpDM:artist><dc:creator><rdf:Seq><rdf:li>P</rdf:li>"
                                     "</rdf:Seq></dc:creator>",
                                     NS_ALL)),
                  FILE_METADATA_CREATOR_INDEX, "P"},
        FieldCase{"RightsDefaultOnly",
                  Packet(Description("<dc:rights><rdf:Alt><rdf:li xml:lang=\"de\">R-de</rdf:li>"
                                     "<rdf:li xml:lang=\"x-default\">R</rdf:li></rdf:Alt></dc:rights>",
                                     NS_ALL)),
                  FILE_METADATA_RIGHTS_INDEX, "R"},
        FieldCase{"TextTrimmed", Packet(Description("<dc:source>\n   S  \n</dc:source>", NS_ALL)),
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"TextReferencesResolved", Packet(Description("<dc:source>a &amp; b</dc:source>", NS_ALL)),
                  FILE_METADATA_SOURCE_INDEX, "a & b"},
        // An element without a known prefix is no Dublin Core property.
        FieldCase{"UnprefixedIsNotDublinCore", Packet(Description("<source>S</source>", "")),
                  FILE_METADATA_SOURCE_INDEX, ""},
        FieldCase{"UndeclaredPrefixIgnored", Packet(Description("<dc:source>S</dc:source>", "")),
                  FILE_METADATA_SOURCE_INDEX, ""},
        FieldCase{"DeclarationMustBeTheWholeUri",
                  Packet(Description("<dc:source>S</dc:source>",
                                     " xmlns:dc=\"http://purl.org/dc/elements/1.1/extension/\"")),
                  FILE_METADATA_SOURCE_INDEX, ""},
        // The items of a property this reader does not know belong to it,
        // not to the known property before it.
        FieldCase{"ForeignListAfterShortDescription",
                  Packet(Description("<qiv:shortdescription><rdf:Alt><rdf:li xml:lang=\"x-default\">S</rdf:li>"
                                     "</rdf:Alt></qiv:shortdescription><foo:list><rdf:Alt>"
                                     "<rdf:li xml:lang=\"x-default\">F</rdf:li></rdf:Alt></foo:list>",
                                     NS_ALL + " xmlns:foo=\"http://example.org/foo/\"")),
                  FILE_METADATA_SHORTDESCRIPTION_INDEX, "S"},
        FieldCase{"ForeignListAfterSubject",
                  Packet(Description("<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>"
                                     "<dc:audience><rdf:Bag><rdf:li>b</rdf:li></rdf:Bag></dc:audience>",
                                     NS_ALL)),
                  FILE_METADATA_SUBJECT_INDEX, "a"},
        FieldCase{"NonAsciiTitle",
                  Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9 \xE6\x97\xA5"
                                     "\xE6\x9C\xAC \xF0\x9F\x98\x80</rdf:li></rdf:Alt></dc:title>",
                                     NS_ALL)),
                  FILE_METADATA_TITLE_INDEX, "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        // Character references as a serializer writes them, resolved in the
        // same single scan as the entities.
        FieldCase{"CharacterReferencesInText",
                  Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">a&#13;b&#xD;&#xa;c&#233;"
                                     "&amp;#13;</rdf:li></rdf:Alt></dc:title>",
                                     NS_ALL)),
                  FILE_METADATA_TITLE_INDEX, "a\rb\r\nc\xC3\xA9&#13;"},
        FieldCase{"CharacterReferencesInAttribute",
                  Packet("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                         "dc:source=\"x&#13;y&#x3E;&amp;#62;\"/>"),
                  FILE_METADATA_SOURCE_INDEX, "x\ry>&#62;"},
        // RDF is known by its namespace, whatever prefix the packet binds it to.
        FieldCase{"RdfUnderAnotherPrefix",
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF xmlns:r=\"" + std::string(URI_RDF) +
                      "\"><r:Description r:about=\"\"" + NS_ALL +
                      "><dc:title><r:Alt><r:li xml:lang=\"x-default\">T</r:li></r:Alt></dc:title>"
                      "</r:Description></r:RDF></x:xmpmeta>",
                  FILE_METADATA_TITLE_INDEX, "T"},
        FieldCase{"RdfUnderAnotherPrefixAttributes",
                  "<r:RDF xmlns:r=\"" + std::string(URI_RDF) + "\"><r:Description" + NS_ALL +
                      " dc:source=\"S\"/></r:RDF>",
                  FILE_METADATA_SOURCE_INDEX, "S"},
        // Prefixes have no length limit, in element names and in attributes.
        FieldCase{"ElementUnderALongPrefix",
                  Packet(Description("<" + LONG_PREFIX + ":title><rdf:Alt><rdf:li xml:lang=\"x-default\">T"
                                     "</rdf:li></rdf:Alt></" + LONG_PREFIX + ":title>",
                                     " xmlns:" + LONG_PREFIX + "=\"" + std::string(URI_DUBLINCORE) + "\"")),
                  FILE_METADATA_TITLE_INDEX, "T"},
        FieldCase{"AttributeUnderAVeryLongPrefix",
                  Packet("<rdf:Description xmlns:" + std::string(3000, 'p') + "=\"" + std::string(URI_DUBLINCORE) +
                         "\" " + std::string(3000, 'p') + ":source=\"S\"/>"),
                  FILE_METADATA_SOURCE_INDEX, "S"},
        // Only the descriptions of the packet's rdf:RDF describe the file: what
        // stands inside a property's structure value, outside rdf:RDF or in a
        // later rdf:RDF belongs to something else.
        FieldCase{"NestedDescriptionIsAValue",
                  Packet(Description("<dc:source>S</dc:source>", NS_ALL) +
                         Description("<foo:s><rdf:Description><dc:source>N</dc:source></rdf:Description></foo:s>",
                                     " xmlns:foo=\"http://example.org/foo/\"")),
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"NestedDescriptionAttributesAreAValue",
                  Packet(Description("<foo:s><rdf:Description dc:source=\"N\"/></foo:s>",
                                     NS_ALL + " xmlns:foo=\"http://example.org/foo/\"")),
                  FILE_METADATA_SOURCE_INDEX, ""},
        FieldCase{"ResourceStructureIsAValue",
                  Packet(Description("<dc:source>S</dc:source><foo:s rdf:parseType=\"Resource\">"
                                     "<dc:source>N</dc:source></foo:s>",
                                     NS_ALL + " xmlns:foo=\"http://example.org/foo/\"")),
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"StructureItemKeepsTheListOpen",
                  Packet(Description("<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li><rdf:Description>"
                                     "<foo:x>1</foo:x></rdf:Description></rdf:li><rdf:li>b</rdf:li></rdf:Bag>"
                                     "</dc:subject>",
                                     NS_ALL + " xmlns:foo=\"http://example.org/foo/\"")),
                  FILE_METADATA_SUBJECT_INDEX, "a, b"},
        FieldCase{"PropertyOutsideRdfIgnored",
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"" + NS_ALL + "><dc:source>N</dc:source><rdf:RDF xmlns:rdf=\"" +
                      std::string(URI_RDF) + "\"/></x:xmpmeta>",
                  FILE_METADATA_SOURCE_INDEX, ""},
        FieldCase{"LaterRdfIgnored",
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:rdf=\"" + std::string(URI_RDF) + "\"><rdf:RDF>" +
                      Description("<dc:source>S</dc:source>", NS_ALL) + "</rdf:RDF><rdf:RDF>" +
                      Description("<dc:source>N</dc:source>", NS_ALL) + "</rdf:RDF></x:xmpmeta>",
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"RdfBelowTheWrappersChildIgnored",
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:rdf=\"" + std::string(URI_RDF) + "\"><foo><rdf:RDF>" +
                      Description("<dc:source>N</dc:source>", NS_ALL) + "</rdf:RDF></foo><rdf:RDF>" +
                      Description("<dc:source>S</dc:source>", NS_ALL) + "</rdf:RDF></x:xmpmeta>",
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"RdfInAnotherDocumentElement",
                  "<svg><metadata><rdf:RDF xmlns:rdf=\"" + std::string(URI_RDF) + "\">" +
                      Description("<dc:source>S</dc:source>", NS_ALL) + "</rdf:RDF></metadata></svg>",
                  FILE_METADATA_SOURCE_INDEX, "S"},
        // A declaration names properties within its own element only, and one
        // made inside a property names none of the description's.
        FieldCase{"DeclarationHoldsWithinItsDescription",
                  Packet(Description("<dc:source>S</dc:source>", NS_ALL) + "<rdf:Description dc:source=\"N\"/>"),
                  FILE_METADATA_SOURCE_INDEX, "S"},
        FieldCase{"DeclarationOnAPropertyNamesNone",
                  Packet(Description("<dc:source xmlns:dc=\"" + std::string(URI_DUBLINCORE) + "\">N</dc:source>", "")),
                  FILE_METADATA_SOURCE_INDEX, ""},
        // Photo programs write many attributes on one description.
        FieldCase{"AttributeAfterManyOthers",
                  Packet("<rdf:Description rdf:about=\"\"" + NS_ALL + " xmlns:foo=\"http://example.org/foo/\"" +
                         ManyAttributes(20) + " dc:source=\"S\"/>"),
                  FILE_METADATA_SOURCE_INDEX, "S"}),
    [](const testing::TestParamInfo<FieldCase> &info) { return std::string(info.param.name); });

// Of the two tagged items in ALT_TITLE, only "de" lands in a slot, written as "tag=value". "it"
// maps to no slot (-1), so it is dropped instead of filling the next slot.
TEST(XmpRead, LanguageSlotsTakeSupportedLanguagesOnly)
{
  // The x-default "A" goes to the title field itself, so only the tagged items reach title_extra.
  Records r = Read(Packet(Description(ALT_TITLE, NS_ALL)));
  EXPECT_EQ(r.metadata.title_extra[0], "de=B");
  // Still empty: the Italian item must not have moved into the unused second slot.
  EXPECT_EQ(r.metadata.title_extra[1], "");
}

// The x-default item sits second in the packet but still goes to the main field. The tagged items
// fill description_extra in the order the expectations below show: fr, then ja, then zh-Hant.
TEST(XmpRead, DescriptionLanguagesFillSlotsInOrder)
{
  Records r = Read(Packet(Description(
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"fr\">Bonjour</rdf:li><rdf:li xml:lang=\"x-default\">Hi"
      "</rdf:li><rdf:li xml:lang=\"ja\">K</rdf:li><rdf:li xml:lang=\"zh-Hant\">Z</rdf:li></rdf:Alt>"
      "</dc:description>",
      NS_ALL)));
  // The default item is taken wherever it stands among the tagged ones.
  EXPECT_EQ(Field(r, FILE_METADATA_DESCRIPTION_INDEX), "Hi");
  EXPECT_EQ(r.metadata.description_extra[0], "fr=Bonjour");
  EXPECT_EQ(r.metadata.description_extra[1], "ja=K");
  EXPECT_EQ(r.metadata.description_extra[2], "zh-Hant=Z");  // under its whole tag, the slot of zh
}

// Warnings come from the values themselves. An impossible month and day make the date
// BlockCorrupt. The tag "eng" does not count as a language tag for this reader, so it warns too,
// while the item still becomes the default title (see UntaggedLanguageIsDefault).
TEST(XmpRead, BadValuesRaiseWarnings)
{
  EXPECT_EQ(Read(Packet(Description("<dc:date><rdf:Seq><rdf:li>2001-13-45</rdf:li></rdf:Seq></dc:date>", NS_ALL)))
                .warning,
            BlockCorrupt);
  EXPECT_EQ(Read(Packet(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"eng\">E</rdf:li></rdf:Alt>"
                                    "</dc:title>",
                                    NS_ALL)))
                .warning,
            BlockCorrupt);
  // A plain well-formed property leaves the warning at ok, so the two warnings above come from the
  // values and not from the Packet and Description framing.
  EXPECT_EQ(Read(Packet(Description("<dc:source>S</dc:source>", NS_ALL))).warning, ok);
}

// xmp:ModifyDate reaches two places. The date field keeps the raw text (ModifyDateFillsDate),
// while MTIME holds the parsed instant written back by DateTimeToStrExt.
TEST(XmpRead, ModifyDateGivesModificationTime)
{
  Records r = Read(Packet(Description("<xmp:ModifyDate>2004-05-06T07:08:09Z</xmp:ModifyDate>", NS_ALL)));
  TDatetime when = 0;
  bool utc = false;
  // ASSERT rather than EXPECT: if parsing failed, when would stay 0 and the comparison below would
  // test nothing useful.
  ASSERT_TRUE(TryStrToDateTimeExt("2004-05-06T07:08:09Z", when, utc));
  // The expected text is built by the same parse and format pair, so the test does not depend on
  // how DateTimeToStrExt spells the UTC flag.
  EXPECT_EQ(r.fileinfo.data_string[FILE_FILEINFO_STRING_MTIME_INDEX], DateTimeToStrExt(when, true));
  // The packet has no xmp:CreateDate, so CTIME stays empty; ModifyDate does not fill it as well.
  EXPECT_EQ(r.fileinfo.data_string[FILE_FILEINFO_STRING_CTIME_INDEX], "");
}

// Six 1000-character items are joined with ", ", so each item after the first adds 1002
// characters. Four items give 4000 + 3 × 2 = 4006 characters; a fifth would bring the total to
// 5008. The join therefore stops after four whole items and never keeps part of one.
TEST(XmpRead, JoinedListStopsAtWholeItems)
{
  std::string items;
  const std::string item(1000, 'k');
  for (int i = 0; i < 6; ++i)
    items += "<rdf:li>" + item + "</rdf:li>";
  Records r = Read(Packet(Description("<dc:subject><rdf:Bag>" + items + "</rdf:Bag></dc:subject>", NS_ALL)));
  EXPECT_EQ(Field(r, FILE_METADATA_SUBJECT_INDEX), item + ", " + item + ", " + item + ", " + item);
}

// The limit counts characters as written in the packet. The text is 4196 characters long, and
// "&amp;" occupies characters 4092 to 4096, so the first XMP_MAX_LENGTH (4096) characters end
// exactly on the whole reference.
TEST(XmpRead, LongTextIsCutAtTheLimit)
{
  std::string text(XMP_MAX_LENGTH + 100, 'x');
  // Putting the reference at the very end of the kept text checks that it is still resolved, not
  // cut into "&am" or dropped.
  text.replace(XMP_MAX_LENGTH - 5, 5, "&amp;");
  Records r = Read(Packet(Description("<dc:source>" + text + "</dc:source>", NS_ALL)));
  // 4091 'x' followed by the resolved '&' gives 4092 characters: everything past character 4096 of
  // the source is discarded.
  EXPECT_EQ(Field(r, FILE_METADATA_SOURCE_INDEX), std::string(XMP_MAX_LENGTH - 5, 'x') + "&");
}

// 9000 one-letter items would join to 26998 characters ("a, " per item, less the last separator).
// The field must still hold something and stay within 4095 characters, however many items there
// are.
TEST(XmpRead, ManyItemsStayBounded)
{
  std::string items;
  for (int i = 0; i < 9000; ++i)
    items += "<rdf:li>a</rdf:li>";
  Records r = Read(Packet(Description("<dc:creator><rdf:Seq>" + items + "</rdf:Seq></dc:creator>", NS_ALL)));
  // Checked together with the bound: a reader that gave up on an over-long list and stored nothing
  // would pass the size check alone.
  EXPECT_FALSE(Field(r, FILE_METADATA_CREATOR_INDEX).empty());
  EXPECT_LE(Field(r, FILE_METADATA_CREATOR_INDEX).size(), 4095u);
}

// Text that is not XML ends the walk at once. SetXMPMetadata still runs on the empty reader, and
// the metadata record comes out empty rather than partly filled.
TEST(XmpRead, NotXmlGivesEmptyRecords)
{
  Records r = Read("this is not a packet");
  EXPECT_TRUE(isemptymetadata(r.metadata));
}

// Decides whether the writer emits the qiv namespace at all.
TEST(XmpCheckIfMustWriteQiv, FieldsThatAreQivProperties)
{
  tmetadata md;
  tfileinfo fi;
  // Default-constructed records hold nothing, so no qiv property is needed.
  EXPECT_FALSE(CheckIfMustWriteQiv(md, fi));
  // The title is a Dublin Core property, so setting it alone still needs no qiv property.
  md.data[FILE_METADATA_TITLE_INDEX] = "t";
  EXPECT_FALSE(CheckIfMustWriteQiv(md, fi));
  // The version is written as qiv:revision (the reverse of the QivRevision case), so setting it
  // makes a qiv property necessary.
  md.data[FILE_METADATA_VERSION_INDEX] = "1";
  EXPECT_TRUE(CheckIfMustWriteQiv(md, fi));
  // A fresh, empty metadata record, so that only the fileinfo checksum can make the result true
  // here; md, with its version set, would make it true by itself.
  tmetadata none;
  // A valid crc_info is written as a qiv property (the reader's QivCrc), so it alone is enough
  // even with empty metadata.
  fi.crc_info.valid = true;
  EXPECT_TRUE(CheckIfMustWriteQiv(none, fi));
}

}  // namespace
}  // namespace qiv
