// Every store a save writes as XML (the JPEG file's XMP packet, the XMP
// sidecar, the description entry's packet, the PAD file) through one table
// of values: what a save writes is taken by a strict XML parser and reads
// back as it was, here and in ExifTool; a value holding a character that XML
// cannot carry is refused with a reason naming it and its field, and the
// file keeps its bytes.
#include <gtest/gtest.h>

#include <expat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filelib/files/id3.h"
#include "filelib/files/jpg.h"
#include "filelib/metadata/describe.h"
#include "filelib/metadata/pad.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmp.h"
#include "qiv/common/save.h"
#include "testsupport/audiofixtures.h"
#include "testsupport/exiftool.h"
#include "testsupport/imgfixtures.h"

namespace qiv {
namespace {

const char *const JPEG_FFID = "000001305-31-000JPEG";
const std::string JPEG_XMP_ID = std::string("http://ns.adobe.com/xap/1.0/") + '\0';

using audiofixtures::TempFolder;

// Empty when expat, which holds to XML 1.0, takes text as a whole document;
// else its complaint.
std::string XMLComplaint(const std::string &text)
{
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::string complaint;
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
    complaint = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                std::to_string(XML_GetCurrentColumnNumber(parser));
  XML_ParserFree(parser);
  return complaint;
}

// The XMP packet of the JPEG file's APP1 segment; empty without one.
std::string JpegPacket(const std::string &bytes)
{
  const std::size_t id = bytes.find(JPEG_XMP_ID);
  if (id == std::string::npos || id < 2)
    return {};
  const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[id - 2]) * 256 +
                                                      static_cast<unsigned char>(bytes[id - 1]));
  return bytes.substr(id + JPEG_XMP_ID.size(), length - 2 - JPEG_XMP_ID.size());
}

// The packet of the description entry of photo.jpg in dir.
std::string EntryPacket(const std::string &dir)
{
  TExtDescription desc(dir + "/", true, true);
  std::string packet;
  desc.GetProprietaryInfo("photo.jpg", DESCRIBE_QIV_TAG, packet);
  return packet;
}

// The title a read handle of a store gives.
std::string ReadTitle(xxx_open open, int (*readinfo)(tdhandle), xxx_getmetadata getmetadata, xxx_close close,
                      const std::string &path)
{
  tdhandle fdh = open(path, FILE_OPEN_FLAGS_READ);
  if (fdh == nullptr)
    return "(not opened)";
  tmetadata md;
  const bool read = readinfo(fdh) == FILE_STATUS_OK && getmetadata(fdh, md) == FILE_STATUS_OK;
  (void)close(fdh);
  return read ? md.data[FILE_METADATA_TITLE_INDEX] : "(not read)";
}

// What a save of a title answered: its status and why, as a window tells it.
struct Saved {
  int status = FILE_STATUS_INTERNAL_ERROR;
  std::string why;
};

using TLangSetter = int (*)(tdhandle, const std::optional<std::string> &, const std::optional<std::string> &);

// A window's save of a store kept beside the file.
Saved SaveBeside(const std::string &path, xxx_open open, TLangSetter settitle, const TCloseTelling &close,
                 const std::string &title)
{
  tdhandle fdh = open(path, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr)
    return {FILE_STATUS_INTERNAL_ERROR, "not opened"};
  EXPECT_EQ(settitle(fdh, std::nullopt, title), FILE_STATUS_OK);
  std::string_view why;
  const int status = CloseForItem(fdh, TItemCheck::MustExist, close, why);
  return {status, std::string(why)};
}

// A packet as an older program wrote it: rights holding a vertical tab,
// which a save of the title keeps.
const std::string OLD_PACKET =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Old\vrights</rdf:li></rdf:Alt></dc:rights>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

void WritePhoto(const TempFolder &folder, const std::vector<imgfixtures::TJpegPart> &more = {})
{
  using namespace imgfixtures;
  std::vector<TJpegPart> parts = {{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}, {JPEG_ID_COM, "old"}};
  parts.insert(parts.end(), more.begin(), more.end());
  folder.Write("photo.jpg", imagefixtures::JpegFile(Photo(parts)));
}

// A store that writes XML: the file a save rewrites (beside photo.jpg), how
// a save of a title goes, the XML it wrote, the title it reads back, the
// ExifTool tag of the title where ExifTool reads that file, the store as
// another program wrote it, with a value holding a vertical tab, and what
// the reason calls that value.
struct Store {
  const char *name;
  const char *file;
  std::function<Saved(const std::string &dir, const std::string &title)> save;
  std::function<std::string(const std::string &dir)> xml;
  std::function<std::string(const std::string &dir)> title;
  const char *exiftoolTag;
  std::function<void(const TempFolder &)> writeOld;
  const char *oldHolder;
};

const std::vector<Store> &Stores()
{
  static const std::vector<Store> stores = {
      {"JPEG", "photo.jpg",
       [](const std::string &d, const std::string &t) {
         tmetadata md;
         md.data[FILE_METADATA_TITLE_INDEX] = t;
         int err = 0;
         std::string_view why;
         const int status =
             save_info(d + "/photo.jpg", JPEG_FFID, md, tupdateterms{}.set(term_title), false, err, why);
         return Saved{status, std::string(why)};
       },
       [](const std::string &d) { return JpegPacket(TempFolder::Read(d + "/photo.jpg")); },
       [](const std::string &d) {
         return ReadTitle(
             jpg_open, [](tdhandle h) { return jpg_readinfo(h, false); }, jpg_getmetadata, jpg_close, d + "/photo.jpg");
       },
       "XMP-dc:Title",
       [](const TempFolder &f) {
         WritePhoto(f, {{JPEG_ID_APP1, imgfixtures::XmpSegment(OLD_PACKET)}});
       },
       "The rights statement"},
      {"sidecar", "photo.xmp",
       [](const std::string &d, const std::string &t) {
         return SaveBeside(d + "/photo.jpg", xmp_open, xmp_settitle, XmpCloseTelling, t);
       },
       [](const std::string &d) { return TempFolder::Read(d + "/photo.xmp"); },
       [](const std::string &d) {
         return ReadTitle(xmp_open, xmp_readinfo, xmp_getmetadata, xmp_close, d + "/photo.jpg");
       },
       "XMP-dc:Title", [](const TempFolder &f) { f.Write("photo.xmp", OLD_PACKET); }, "The rights statement"},
      {"description file", "DESCRIPT.ION",
       [](const std::string &d, const std::string &t) {
         tdhandle fdh = qiv_open(d + "/photo.jpg", FILE_OPEN_FLAGS_WRITE);
         EXPECT_EQ(qiv_settitle(fdh, std::nullopt, t), FILE_STATUS_OK);
         std::string_view why;
         const int status = QivCloseTelling(fdh, why, TItemCheck::MustExist);
         return Saved{status, std::string(why)};
       },
       EntryPacket,
       [](const std::string &d) {
         return ReadTitle(qiv_open, qiv_readinfo, qiv_getmetadata, qiv_close, d + "/photo.jpg");
       },
       nullptr, [](const TempFolder &f) { f.Write("DESCRIPT.ION", "photo.jpg Old\x04\x10" + OLD_PACKET + "\r\n"); },
       "The rights statement"},
      {"PAD file", "photo.jpg.xml",
       [](const std::string &d, const std::string &t) {
         return SaveBeside(d + "/photo.jpg", pad_open, pad_settitle, PadCloseTelling, t);
       },
       [](const std::string &d) { return TempFolder::Read(d + "/photo.jpg.xml"); },
       [](const std::string &d) {
         std::unique_ptr<TPADRecord> record = CreatePadRecord(d + "/photo.jpg.xml");
         return record ? record->metadata.data[FILE_METADATA_TITLE_INDEX] : "(not read)";
       },
       nullptr,
       [](const TempFolder &f) {
         f.Write("photo.jpg.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n"
                                  "<Company_Info><Company_Name>Old\vcompany</Company_Name></Company_Info>"
                                  "<Program_Info><File_Info><Filename_Long>photo.jpg</Filename_Long></File_Info>"
                                  "</Program_Info>\n</XML_DIZ_INFO>\n");
       },
       "The value of Company_Name"},
  };
  return stores;
}

// A folder holding photo.jpg, and the store's file written once with a
// title, so that a save has a file to keep or to change.
class StoreFolder : public TempFolder {
public:
  explicit StoreFolder(const Store &store)
  {
    WritePhoto(*this);
    const Saved first = store.save(dir, "First");
    EXPECT_EQ(first.status, FILE_STATUS_OK) << first.why;
  }
  ~StoreFolder() { pad_done(); }
};

// A value saved in every store: what it reads back as, or, for a value that
// XML cannot carry, the character the refusal names.
struct Value {
  const char *what;
  std::string text;
  std::string refused;  // empty: the value is stored
};

const Value VALUES[] = {
    {"the end of a CDATA section", "a]]>b", ""},
    {"a greater-than sign", "x > y >> z", ""},
    {"markup characters", "<a href=\"x\">&amp;</a> 'q'", ""},
    {"a tab", "a\tb", ""},
    {"a vertical tab", "a\vb", "U+000B"},
    {"U+0001",
     "a\x01"
     "b",
     "U+0001"},
    {"a form feed after a ]]>", "]]>\f", "U+000C"},
    {"U+FFFE",
     "a\xEF\xBF\xBE"
     "b",
     "U+FFFE"},
    {"U+FFFF", "a\xEF\xBF\xBF", "U+FFFF"},
    {"a lone surrogate as a lenient UTF-16 decoder writes it",
     "a\xED\xA0\x80"
     "b",
     "U+D800"},
    {"a byte that is not UTF-8", "caf\xE9", "the byte 0xE9"},
};

TEST(XMLStores, WhatASaveWritesIsWellFormedAndReadsBack)
{
  const bool exiftool = fixture::OnPath("exiftool");
  for (const Store &store : Stores()) {
    for (const Value &value : VALUES) {
      SCOPED_TRACE(std::string(store.name) + ", " + value.what);
      StoreFolder folder(store);
      const std::string file = folder.dir + "/" + store.file;
      const std::string before = TempFolder::Read(file);
      const std::vector<std::string> names = folder.Names();

      const Saved saved = store.save(folder.dir, value.text);
      const std::string xml = store.xml(folder.dir);
      EXPECT_EQ(XMLComplaint(xml), "") << xml;
      if (!value.refused.empty()) {
        EXPECT_EQ(folder.Names(), names);
        EXPECT_EQ(saved.status, FILE_STATUS_INVALIDPARAM);
        EXPECT_TRUE(saved.why.starts_with("The title holds ")) << saved.why;
        EXPECT_NE(saved.why.find(value.refused), std::string::npos) << saved.why;
        EXPECT_EQ(TempFolder::Read(file), before);
        EXPECT_EQ(store.title(folder.dir), "First");
        continue;
      }
      ASSERT_EQ(saved.status, FILE_STATUS_OK) << saved.why;
      EXPECT_EQ(xml.find("]]>"), std::string::npos);
      EXPECT_EQ(store.title(folder.dir), value.text);
      if (exiftool && store.exiftoolTag && value.text.find_first_of("\t\n\r\"") == std::string::npos) {
        EXPECT_EQ(fixture::ExifToolTags(file)[store.exiftoolTag], "\"" + value.text + "\"");
      }
    }
  }
}

// A store that another program wrote with a character XML cannot carry, in
// a value that a save keeps, is not rewritten: the file keeps its bytes, and
// the reason names the character and the value holding it.
TEST(XMLStores, AStoreAlreadyHoldingWhatXMLCannotCarryIsLeftAsItWas)
{
  for (const Store &store : Stores()) {
    SCOPED_TRACE(store.name);
    TempFolder folder;
    WritePhoto(folder);
    store.writeOld(folder);
    const std::string file = folder.dir + "/" + store.file;
    const std::string before = TempFolder::Read(file);
    const std::vector<std::string> names = folder.Names();
    const Saved saved = store.save(folder.dir, "New");
    EXPECT_EQ(saved.status, FILE_STATUS_INVALIDPARAM);
    EXPECT_EQ(saved.why, std::string(store.oldHolder) + " stored there already holds the character U+000B, which "
                                                        "XML cannot carry, so it was left as it was.");
    EXPECT_EQ(TempFolder::Read(file), before);
    EXPECT_EQ(folder.Names(), names);  // no temporary file stays
    pad_done();
  }
}

// A title read from an ID3 tag whose UTF-16 text holds a lone surrogate, as
// a broken tagger writes it, goes into every store as text XML carries.
TEST(XMLStores, ATitleFromABrokenUTF16TagIsStoredAsXML)
{
  using namespace audiofixtures;
  for (const Store &store : Stores()) {
    SCOPED_TRACE(store.name);
    StoreFolder folder(store);
    const Bytes text = UTF16(u"a", true, true) + Bytes("\xD8\x00", 2) + UTF16(u"b", true, false);
    const std::string song = folder.Write("song.mp3", ID3Tag(3, ID3Text(3, "TIT2", text, 1)) + CbrRun(40));
    const std::string title = ReadTitle(id3_open, id3_readinfo, id3_getmetadata, id3_close, song);
    ASSERT_EQ(title, "a\xEF\xBF\xBD"
                     "b");

    const Saved saved = store.save(folder.dir, title);
    ASSERT_EQ(saved.status, FILE_STATUS_OK) << saved.why;
    const std::string xml = store.xml(folder.dir);
    EXPECT_EQ(XMLComplaint(xml), "") << xml;
    EXPECT_EQ(store.title(folder.dir), title);
    if (fixture::OnPath("exiftool") && store.exiftoolTag) {
      EXPECT_EQ(fixture::ExifToolTags(folder.dir + "/" + store.file)[store.exiftoolTag], "\"" + title + "\"");
    }
  }
}

}  // namespace
}  // namespace qiv
