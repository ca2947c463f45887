// Matches the input as a file against the shipped signature database and
// against a second one: the rules the input starts with (an input that
// begins with the database signature line holds rules up to its first blank
// line, and the file after it), else a small fixed database that uses every
// offset form, type, operator and directive. Checks that the texts stay
// within 255 bytes, that the marks follow the text, and that the restricted
// match agrees with the full one on the identifier it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "filelib/magic.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

constexpr std::string_view kDatabase =
    "# QIVLENS DB\n"
    "0 string MZ\tDOS [fid=dos;mime=application/x-dosexec;ext=exe]\n"
    "0 string MZ\tPE [fid=pe]\n& (0x3c.l) string PE\\0\\0\n& (0x3c.l+22) leshort&0x2000 0\n"
    ">(0x3c.l+4) leshort x\t, machine %d\n>(0x3c.s-2) byte x\t%bh.%bl\n"
    "0 string MZ\tNE [fid=ne]\n& (0x3c.l) string NE\n& (0x3c.l+13) byte&0x80 0x80\n"
    "(4.L+8) belong 0xCAFEBABE\tjava-ish [fid=ind]\n& (2.S-1) byte x\n"
    "(1.b) string/c abc\tcase [fid=case]\n>(1.B+3) pstring x\t[title=%s]\n"
    "(6.I+10) belong&0xFFE00000 0xFFE00000\tMPEG after a tag [fid=id3]\n& 0 string ID3\n"
    "Z4 string END!\tEnd [fid=end]\n>Z8 lelong x\t[res=%d\n>Z12 ledate x\tx%d]\n"
    "0 string %PDF-\tPDF [fid=pdf]\n>5 string x\t, version %.3s\n>5 string >0\t[creator=%s]\n"
    "0 beshort&0xFFFE 0xFFFA\tMPEG [fid=mp3]\n& 2 byte&0xF0 !0xF0\n"
    ">2 byte&0x0C 0\t[freq=44100]\n>3 byte&0xC0 ^0x40\t[chn=%d]\n"
    "0 byte <0x20\tControl [fid=ctl]\n& 1 byte >0x7F\n& 2 byte ^0x01\n& 3 byte &0x03\n"
    "1,024 string x\tnever\n"
    "0 string !\\x7fELF\tNot ELF [fid=notelf]\n& 0 lelong !0\n"
    "8 string ILBM\tILBM [fid=ilbm]\n& 0 string FORM\n& 12 string BMHD\n"
    ">20 beshort x\t[res=%d\n>22 beshort x\tx%d\n>28 byte x\tx%dbpp]\n"
    "0 long 0x1A45DFA3\tEBML [fid=ebml]\n>5 short x\t%.12s\n>0 date x\t%s\n"
    "0 strin bad\tinvalid kind [fid=bad]\n& 0 strin bad\n>0 strin bad\t%s\n";

const TMagicParser &FixedDatabase()
{
  static const std::unique_ptr<TMagicParser> db = [] {
    auto p = std::make_unique<TMagicParser>();
    p->InitFromText(kDatabase);
    return p;
  }();
  return *db;
}

const TMagicParser &ShippedDatabase()
{
  static const std::unique_ptr<TMagicParser> db = [] {
    auto p = std::make_unique<TMagicParser>();
    p->Init(QIV_MAGIC_DB);
    Require(p->NumOfEntries() > 0);
    return p;
  }();
  return *db;
}

// restricted: whether every identifier the database gives is one its rules
// name (an input-built rule may take it from the file)
void MatchWith(const TMagicParser &db, std::string_view bytes, bool restricted)
{
  TMagicFile file(TMagicFile::InMemory{}, bytes, db.Windows());
  TMagicText idinfo;
  std::string description;
  TMagicReport report;
  db.MatchFile(file, {}, true, idinfo, description, &report);
  Require(description.size() <= 255 && idinfo.text.size() <= 255);
  Require(idinfo.origin.size() == idinfo.text.size());
  std::string fid = extractinfo("fid", idinfo);
  if (restricted && !fid.empty()) {
    TMagicText again;
    std::string text;
    db.MatchFile(file, "[fid=" + fid, true, again, text, &report);
    Require(!text.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  if (bytes.starts_with(MAGIC_FILE_SIGNATURE)) {
    const std::size_t blank = bytes.find("\n\n");
    const std::string_view rules = bytes.substr(0, blank);
    bytes = blank == std::string_view::npos ? std::string_view() : bytes.substr(blank + 2);
    TMagicParser db;
    db.InitFromText(rules);
    MatchWith(db, bytes, false);
  } else {
    MatchWith(FixedDatabase(), bytes, true);
  }
  MatchWith(ShippedDatabase(), bytes, true);
  return 0;
}
