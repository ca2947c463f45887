/*
 * Builds small PDF files in memory and checks what the PDF driver makes of them. Pdf writes a
 * catalog, the given objects, a cross-reference table and one trailer, and PdfWithInfo makes
 * object 2 the information dictionary. Most tests call Run on PDF_DRIVER, and a few call Identify
 * on the text family, then compare status, description, file-info strings and metadata fields. The
 * cases cover string escapes and encodings, reference chains, trailer and object layouts,
 * incremental updates, encryption, dates, the header check, length caps and hostile input. The
 * Ghostscript case runs only where ps2pdf is installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelib/files/drvfixtures_test.h"
#include "filelib/files/drvtext.h"
#include "filelib/files/text.h"
#include "filelib/files/txtpdf.h"

namespace qiv {
namespace {

using namespace drvfixtures;
using namespace std::string_literals;

// Handler table made of the pdf_ entry points, which Run takes to drive this driver.
const tfilehandlers PDF_DRIVER{pdf_init,    pdf_done,        pdf_open,    pdf_close,
                               pdf_getinfo, pdf_getmetadata, pdf_readinfo};
// Tests that use Identify or IdentifyFile go through these text functions instead of PDF_DRIVER;
// ReadsTheInformationDictionary expects member 0 of this family to claim the file.
const TFamily TEXT{text_open, text_readinfo, text_getinfo, text_getmetadata, text_close};

// A small document: a catalog as object 1, then `objects` as objects 2, 3,
// ..., a cross-reference table and a trailer with `trailer` among its
// entries.
std::string Pdf(const std::vector<std::string> &objects, const std::string &trailer,
                const std::string &header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")
{
  std::string body = header;
  std::vector<std::size_t> offsets;
  std::vector<std::string> all = {"<< /Type /Catalog >>"};
  all.insert(all.end(), objects.begin(), objects.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Each object's offset is taken before it is written so its cross-reference entry points at
    // its "N 0 obj" line; the driver itself finds objects by scanning and never reads this table.
    offsets.push_back(body.size());
    body += std::to_string(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
  }
  const std::size_t xref = body.size();
  // The count is all.size() + 1 because entry 0 is the free entry; with one object in `objects`
  // there are 2 objects and the subsection reads "0 3".
  body += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    std::string n = std::to_string(off);
    // Offsets are zero-padded to ten digits, so offset 9 becomes "0000000009".
    body += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  body += "trailer\n<< /Size " + std::to_string(all.size() + 1) + " /Root 1 0 R " + trailer +
          " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return body;
}

// A document whose information dictionary (object 2) holds `entries`, with
// further objects 3, 4, ... after it.
std::string PdfWithInfo(const std::string &entries, const std::vector<std::string> &more = {})
{
  // The catalog is object 1, so this dictionary is object 2 and `more` follows as 3, 4, and so on.
  std::vector<std::string> objects = {"<< " + entries + " >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return Pdf(objects, "/Info 2 0 R");
}

class PdfTest : public DriverTest {
protected:
  std::string Title(const std::string &bytes) { return Run(PDF_DRIVER, bytes).field(FILE_METADATA_TITLE_INDEX); }
};

TEST_F(PdfTest, ReadsTheInformationDictionary)
{
  // \351 is byte E9, é in windows-1252; the Subject has the FE FF mark and so is read as UTF-16BE;
  // /Producer is not an entry the driver takes; only the first /ID string is used.
  const std::string pdf = Pdf(
      {"<<\n/Title (Caf\\351 \\(draft\\) with (nested) parentheses)\n/Author <4A616E6520446F65>"
       "/Subject <FEFF00C9007400E9>\n/Keywords (a, b)\n/CreationDate (D:20050315123045+01'00')\n"
       "/ModDate (D:20060102030405Z00'00')\n/Producer (ignored)\n>>"},
      "/Info 2 0 R /ID [<0123abcd> <FFFF>]");
  const TRun run = Identify(TEXT, pdf);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.member, 0);
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FFID_INDEX), "000000001-60-0015930");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MIME_INDEX), "application/pdf");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FILEEXT_INDEX), "pdf");
  EXPECT_EQ(run.description(), "Portable document file (PDF)");
  EXPECT_EQ(run.info.compression, FILE_COMPRESSION_UNKNOWN);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(run.info.data));
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Caf\u00E9 (draft) with (nested) parentheses");
  EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), "Jane Doe");
  EXPECT_EQ(run.field(FILE_METADATA_DESCRIPTION_INDEX), "\u00C9t\u00E9");
  EXPECT_EQ(run.field(FILE_METADATA_SUBJECT_INDEX), "a, b");
  // HexText writes upper-case digits, so 0123abcd comes back as 0123ABCD.
  EXPECT_EQ(run.field(FILE_METADATA_IDENTIFIER_INDEX), "0123ABCD");
  // 12:30:45 at +01'00' is 11:30:45 UTC.
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_CTIME_INDEX), "2005-03-15T11:30:45Z");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MTIME_INDEX), "2006-01-02T03:04:05Z");
  // The date field takes ModDate when it parses and falls back to CreationDate otherwise.
  EXPECT_EQ(run.field(FILE_METADATA_DATE_INDEX), "2006-01-02T03:04:05Z");
}

TEST_F(PdfTest, DecodesEveryFormOfString)
{
  struct Case {
    const char *what;
    std::string value;
    std::string title;
  };
  // "\1011" stops after three octal digits and gives A then 1; "\501" is 321, and 321 & 0xFF = 65
  // gives A; in "<414>" the lone last 4 counts as 40, giving @; the lone C3 after the UTF-8 mark
  // becomes U+FFFD.
  const Case cases[] = {
      {"plain literal", "(Plain)", "Plain"},
      {"control escapes", "(a\\nb\\tc\\\\d\\)e)", "a\nb\tc\\d)e"},
      {"octal escapes of one to three digits", "(\\101\\60\\7x\\1011)", "A0\x07xA1"},
      {"octal escape beyond a byte", "(\\501)", "A"},
      {"backslash before an end of line joins the lines", "(ab\\\r\ncd\\\nef)", "abcdef"},
      {"end of line inside the text", "(ab\r\ncd\ref)", "ab\ncd\nef"},
      {"unknown escape gives the character", "(\\q)", "q"},
      {"balanced parentheses", "(a(b(c))d)", "a(b(c))d"},
      {"windows-1252 byte", "(\\200 5)", "\u20AC 5"},
      {"hexadecimal with blanks", "<41 42\n43>", "ABC"},
      {"hexadecimal with an odd digit", "<414>", "A@"},
      {"UTF-16 hexadecimal", "<FEFF0041D83DDE00>", "A\U0001F600"},
      {"UTF-16 literal", "(\\376\\377\\000A\\330\\075\\336\\000)", "A\U0001F600"},
      {"UTF-16 lone surrogate", "<FEFFD8000041>", "\uFFFDA"},
      {"UTF-8 with its mark", "<EFBBBFC3A9C3>", "\u00E9\uFFFD"},
      {"name is not a string", "/Name", ""},
      {"number is not a string", "12", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is the only /Title entry, so an empty title means the value was not taken as a
    // string.
    EXPECT_EQ(Title(PdfWithInfo("/Title " + c.value)), c.title);
  }
}

TEST_F(PdfTest, FollowsReferencesToTheirStrings)
{
  struct Case {
    const char *what;
    std::vector<std::string> more;
    std::string title;
  };
  // In a loop of 3 and 4, or a self-reference, a later round finds the object already visited and
  // drops the key; a missing object is never found, so the key is never filled.
  const Case cases[] = {
      {"one reference", {"(Referenced)"}, "Referenced"},
      {"reference to a reference", {"4 0 R", "(Twice)"}, "Twice"},
      {"references in a loop", {"4 0 R", "3 0 R"}, ""},
      {"reference to itself", {"3 0 R"}, ""},
      {"reference to a missing object", {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Title(PdfWithInfo("/Title 3 0 R", c.more)), c.title);
  }
  // A chain longer than any document needs is given up, not followed to its end.
  std::vector<std::string> chain;
  // Objects 3 to 39 each point to the next, and only object 40 holds a string. Eight rounds read
  // objects 3 to 10, so the chain stops with 11 still pending and the title stays empty.
  for (int i = 4; i < 40; ++i)
    chain.push_back(std::to_string(i) + " 0 R");
  chain.push_back("(Far)");
  EXPECT_EQ(Title(PdfWithInfo("/Title 3 0 R", chain)), "");
}

TEST_F(PdfTest, FindsTrailersAndObjectsWhateverTheirLayout)
{
  // No white space between "obj" and "<<", or between a name and its string.
  const std::string info = "2 0 obj<</Title(Compact)>>endobj\n";
  struct Case {
    const char *what;
    std::string pdf;
    std::string title;
  };
  // Digits before "obj" are read back to the last non-digit, so "12 0 obj" is object 12 and never
  // 2. A byte like the "y" of "mytrailer" right before the word rules the word out.
  const Case cases[] = {
      {"trailer dictionary on the trailer line",
       "%PDF-1.3\n1 0 obj<<>>endobj " + info + "trailer<</Size 3/Info 2 0 R>>\n%%EOF", "Compact"},
      {"trailer dictionary from the next line",
       "%PDF-1.3\n" + info + "trailer\n<<\n/Size 3\n/Info 2 0 R\n>>\n", "Compact"},
      {"entries split over lines and comments",
       "%PDF-1.3\n" + info + "trailer % the end\n<< /Info\n2 % object\n0\nR >>\n", "Compact"},
      {"object header over several lines",
       "%PDF-1.3\n2\n0\nobj\n<< /Title (Split) >>\nendobj\ntrailer << /Info 2 0 R >>", "Split"},
      {"no trailer", "%PDF-1.3\n" + info, ""},
      {"trailer without an information entry", "%PDF-1.3\n" + info + "trailer << /Size 3 >>", ""},
      {"number that only ends like the object's", "%PDF-1.3\n12 0 obj<</Title(Wrong)>>endobj\n"
                                                     "trailer << /Info 2 0 R >>", ""},
      {"other generation", "%PDF-1.3\n2 1 obj<</Title(Wrong)>>endobj\ntrailer << /Info 2 0 R >>", ""},
      {"word that only contains trailer", "%PDF-1.3\n" + info + "mytrailer << /Info 2 0 R >>", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The header alone makes the file PDF, so even cases that find no title must give OK.
    const TRun run = Run(PDF_DRIVER, c.pdf);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), c.title);
  }
}

TEST_F(PdfTest, AnIncrementalUpdateOverridesTheFirstRevision)
{
  // The update gives object 2 a new definition and adds a later trailer naming object 3. The last
  // trailer wins, so the title is Other.
  std::string pdf = Pdf({"<< /Title (First) /Author (Kept) >>", "<< /Title (Other) >>"}, "/Info 2 0 R");
  // The update defines object 2 again and points a new trailer at object 3.
  pdf += "2 0 obj << /Title (Second) >> endobj\ntrailer << /Size 4 /Info 3 0 R >>\n%%EOF\n";
  EXPECT_EQ(Title(pdf), "Other");
  // With the newest trailer naming 2 again, the last definition of object 2 is read. That
  // definition has no /Author, so Kept from the first definition is lost: revisions are not
  // merged.
  pdf += "trailer << /Size 4 /Info 2 0 R >>\n%%EOF\n";
  const TRun run = Run(PDF_DRIVER, pdf);
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Second");
  EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), "");
}

TEST_F(PdfTest, AnEncryptedFileKeepsOnlyItsIdentifier)
{
  const std::string info = "<< /Title (Secret) >>";
  // The /ID array is read from the trailer even when /Encrypt is set, but the information
  // dictionary is not. Only the first string of the array, AB, is used.
  const TRun run = Run(PDF_DRIVER, Pdf({info}, "/Info 2 0 R /Encrypt 5 0 R /ID [<AB><CD>]"));
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.description(), "Encrypted Portable document file (PDF)");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "");
  EXPECT_EQ(run.field(FILE_METADATA_IDENTIFIER_INDEX), "AB");
  EXPECT_EQ(Run(PDF_DRIVER, Pdf({info}, "/Info 2 0 R /Encrypt << /Filter /Standard >>")).description(),
            "Encrypted Portable document file (PDF)");
  // An /Encrypt whose value is the keyword null does not count as encryption.
  const TRun open = Run(PDF_DRIVER, Pdf({info}, "/Info 2 0 R /Encrypt null"));
  EXPECT_EQ(open.description(), "Portable document file (PDF)");
  EXPECT_EQ(open.field(FILE_METADATA_TITLE_INDEX), "Secret");
}

TEST_F(PdfTest, DatesThatDoNotParseAreLeftOut)
{
  // "yesterday" does not parse, so the modified time stays empty and the date field falls back to
  // the creation date. A date with no zone gets no Z.
  const TRun run = Run(PDF_DRIVER, PdfWithInfo("/ModDate (yesterday) /CreationDate (D:20050315)"));
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MTIME_INDEX), "");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_CTIME_INDEX), "2005-03-15T00:00:00");
  EXPECT_EQ(run.field(FILE_METADATA_DATE_INDEX), "2005-03-15T00:00:00");
}

TEST_F(PdfTest, TheHeaderDecides)
{
  struct Case {
    std::string head;
    int status;
  };
  // HasHeader needs exactly six bytes "%PDF-1" or "%PDF-2", so "%PDF-\n", a leading blank and the
  // empty file all fail.
  const Case cases[] = {
      {"%PDF-1.0", FILE_STATUS_OK}, {"%PDF-1.7", FILE_STATUS_OK}, {"%PDF-2.0", FILE_STATUS_OK},
      {"%PDF-3.0", FILE_STATUS_NOTTYPE}, {" %PDF-1.4", FILE_STATUS_NOTTYPE}, {"%!PS-Adobe", FILE_STATUS_NOTTYPE},
      {"%PDF-", FILE_STATUS_NOTTYPE}, {"", FILE_STATUS_NOTTYPE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.head);
    const TRun run = Run(PDF_DRIVER, c.head + "\n");
    EXPECT_EQ(run.status, c.status);
    // The header is checked before the quick-read return in pdf_readinfo, so the run with true
    // must reach the same status.
    EXPECT_EQ(Run(PDF_DRIVER, c.head + "\n", true).status, c.status);
  }
}

TEST_F(PdfTest, QuickReadOnlyTestsTheHeader)
{
  // The quick read returns before FillRecords runs, so neither the description nor any field is
  // set.
  const TRun run = Run(PDF_DRIVER, PdfWithInfo("/Title (T)"), true);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.description(), "");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "");
}

TEST_F(PdfTest, LongStringsAreCutAtACharacterBoundary)
{
  std::string hex = "<FEFF0041";
  // Each 00E9 is é. After "A", every character takes two UTF-8 bytes. The expected size is one
  // byte under DRIVER_MAX_TEXT, so no é is split by the cap.
  for (int i = 0; i < 40000; ++i)
    hex += "00E9";
  const std::string title = Title(PdfWithInfo("/Title " + hex + ">"));
  EXPECT_EQ(title.size(), DRIVER_MAX_TEXT - 1);
  EXPECT_EQ(title.substr(0, 3), "A\u00E9");
  std::string literal = "(";
  for (int i = 0; i < 30000; ++i)
    literal += "\\351";
  // Each \351 gives a two-byte é, so 30000 of them decode to 60000 bytes. The literal is read up
  // to its closing parenthesis whatever part is kept, which is why /Author after it still comes
  // through.
  EXPECT_EQ(Title(PdfWithInfo("/Title " + literal + ") /Author (after)")).size(), 60000u);
  EXPECT_EQ(Run(PDF_DRIVER, PdfWithInfo("/Title " + literal + ") /Author (after)")).field(FILE_METADATA_CREATOR_INDEX),
            "after");
}

TEST_F(PdfTest, HostileFilesEndWithTheirHeaderOnly)
{
  struct Case {
    const char *what;
    std::string bytes;
  };
  const std::string head = "%PDF-1.4\n";
  // Each case must still give OK with the plain description and no creator. Nesting is skipped
  // with counters rather than recursion, each scan only moves forward, and 99999999999 has more
  // than ten digits, so SmallNumber rejects it and /Info gives no reference.
  const Case cases[] = {
      {"unterminated trailer", head + "trailer << /Info 2 0 R /ID [<01"},
      {"unterminated string in the trailer", head + "trailer << /ID [(abc" + std::string(100000, '(')},
      {"deeply nested arrays", head + "trailer << /Info [" + std::string(200000, '[') + " >>"},
      {"deeply nested dictionaries", head + "trailer << /A " + std::string(200000, '<') + " /Info 2 0 R"},
      {"every byte a trailer", head + [] {
         std::string s;
         for (int i = 0; i < 20000; ++i)
           s += "trailer<</Info 2 0 R";
         return s;
       }()},
      {"every byte an object header", head + [] {
         std::string s = "trailer<</Info 2 0 R>>";
         for (int i = 0; i < 40000; ++i)
           s += "2 0 obj";
         return s;
       }()},
      {"information dictionary never closed", head + "2 0 obj << /Title (T) /Author " +
                                                 std::string(100000, '/') + "\ntrailer << /Info 2 0 R >>"},
      {"reference numbers beyond 32 bits", head + "99999999999 0 obj (x) endobj trailer << /Info 99999999999 0 R >>"},
      {"binary noise", head + std::string("\0\xFF<<>>)(]][[/%\r\n\\", 18) + "trailer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Run(PDF_DRIVER, c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.description(), "Portable document file (PDF)");
    EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), "");
  }
}

TEST_F(PdfTest, ReadsADocumentMadeByGhostscript)
{
  // The test is skipped, not failed, when ps2pdf is missing.
  if (!HaveTool("ps2pdf"))
    GTEST_SKIP() << "ps2pdf not installed";
  const std::string ps = Write(
      "%!PS\n[ /Title (Caf\\351 \\(draft\\)) /Author (Jane Doe) /Subject (About things) /Keywords (a, b)\n"
      "  /CreationDate (D:20050315123045+01'00') /DOCINFO pdfmark\n"
      "/Times-Roman findfont 12 scalefont setfont 72 720 moveto (Hello) show showpage\n",
      "doc.ps");
  const std::string pdf = Path("doc.pdf");
  // The paths are quoted for the shell because std::system hands this command to it.
  ASSERT_EQ(std::system(("ps2pdf '" + ps + "' '" + pdf + "'").c_str()), 0);
  const TRun run = IdentifyFile(TEXT, pdf);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.description(), "Portable document file (PDF)");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Caf\u00E9 (draft)");
  EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), "Jane Doe");
  EXPECT_EQ(run.field(FILE_METADATA_DESCRIPTION_INDEX), "About things");
  EXPECT_EQ(run.field(FILE_METADATA_SUBJECT_INDEX), "a, b");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_CTIME_INDEX), "2005-03-15T11:30:45Z");
  EXPECT_FALSE(run.fileinfo(FILE_FILEINFO_STRING_MTIME_INDEX).empty());
  // HexText writes two digits per byte, so 32 digits mean a 16-byte first identifier.
  EXPECT_EQ(run.field(FILE_METADATA_IDENTIFIER_INDEX).size(), 32u);
}

TEST(PdfStrings, EscapeFromPDFFlagsUnknownEscapes)
{
  // code starts at 5 to show that EscapeFromPDF sets it to 0 itself.
  int code = 5;
  EXPECT_EQ(txtpdf::EscapeFromPDF("a\\(b", code), "a(b");
  EXPECT_EQ(code, 0);
  // \z is not a known escape, so it gives z and sets code to -1. The trailing lone backslash ends
  // the text and adds nothing.
  EXPECT_EQ(txtpdf::EscapeFromPDF("a\\zb\\", code), "azb");
  EXPECT_EQ(code, -1);
}

}  // namespace
}  // namespace qiv
