// Builders of small executables for the tests and the fuzz corpus: DOS
// programs, new executables (NE) and portable executables (PE32, PE32+) with
// version resources, and DJGPP COFF programs. Each builder returns the file's
// bytes with the places of the structures it wrote, so that tests can cut or
// damage a file exactly where a reader looks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv::exefixtures {

// A growing byte image with little-endian stores at any position.
class TImage {
public:
  std::string bytes;

  std::size_t size() const { return bytes.size(); }
  void fit(std::size_t end)
  {
    if (bytes.size() < end)
      bytes.resize(end, '\0');
  }
  void put8(std::size_t pos, std::uint8_t v)
  {
    fit(pos + 1);
    bytes[pos] = static_cast<char>(v);
  }
  void put16(std::size_t pos, std::uint16_t v)
  {
    put8(pos, v & 0xFF);
    put8(pos + 1, v >> 8);
  }
  void put32(std::size_t pos, std::uint32_t v)
  {
    put16(pos, v & 0xFFFF);
    put16(pos + 2, v >> 16);
  }
  void put(std::size_t pos, std::string_view s)
  {
    fit(pos + s.size());
    bytes.replace(pos, s.size(), s);
  }
  std::uint16_t get16(std::size_t pos) const
  {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[pos]) |
                                      (static_cast<std::uint8_t>(bytes[pos + 1]) << 8));
  }
  std::uint32_t get32(std::size_t pos) const
  {
    return get16(pos) | (static_cast<std::uint32_t>(get16(pos + 2)) << 16);
  }
  void align(std::size_t n) { fit((bytes.size() + n - 1) / n * n); }
};

// ---- Version resources ----

// The fixed part's versions and date (a file time split in two words).
struct TFixedVersion {
  std::uint32_t fileMS = 0, fileLS = 0;
  std::uint32_t productMS = 0, productLS = 0;
  std::uint32_t dateMS = 0, dateLS = 0;
};

inline std::uint32_t Version(int a, int b) { return (static_cast<std::uint32_t>(a) << 16) | static_cast<std::uint32_t>(b); }

struct TVersionLayout {
  bool withFixed = true;
  TFixedVersion fixed;
  std::string language = "040904B0";
  // Name and value; values are ISO-8859-1 bytes for the 16-bit layout and
  // UTF-16 for the 32-bit one (given as UTF-16 code units below).
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::pair<std::string, std::u16string>> widestrings;
};

// One node: length, value length, (type), key, padding, value, padding,
// children.
inline std::string VersionNode(bool wide, std::string_view key, const std::string &value,
                               std::uint16_t valuelength, const std::vector<std::string> &children)
{
  TImage n;
  std::size_t pos = wide ? 6 : 4;
  if (wide)
    n.put16(4, value.empty() || valuelength == 52 ? 0 : 1);
  for (char c : key) {
    n.put8(pos++, static_cast<std::uint8_t>(c));
    if (wide)
      n.put8(pos++, 0);
  }
  n.fit(pos + (wide ? 2 : 1));
  n.align(4);
  n.put(n.size(), value);
  for (const std::string &child : children) {
    n.align(4);
    n.put(n.size(), child);
  }
  n.put16(0, static_cast<std::uint16_t>(n.size()));
  n.put16(2, valuelength);
  return n.bytes;
}

inline std::string FixedPart(const TFixedVersion &f)
{
  TImage v;
  const std::uint32_t words[13] = {0xFEEF04BD, 0x00010000, f.fileMS, f.fileLS, f.productMS,
                                   f.productLS, 0x3F,       0,        0x40004,  1,
                                   0,           f.dateMS,   f.dateLS};
  for (int i = 0; i < 13; ++i)
    v.put32(4 * static_cast<std::size_t>(i), words[i]);
  return v.bytes;
}

// A whole version resource in the 16-bit (8-bit texts) or 32-bit (UCS-2)
// layout.
inline std::string VersionResource(bool wide, const TVersionLayout &layout)
{
  std::vector<std::string> entries;
  if (wide) {
    for (const auto &[name, text] : layout.widestrings) {
      std::string value;
      for (char16_t c : text) {
        value += static_cast<char>(c & 0xFF);
        value += static_cast<char>(c >> 8);
      }
      value.append(2, '\0');
      entries.push_back(VersionNode(true, name, value, static_cast<std::uint16_t>(text.size() + 1), {}));
    }
  } else {
    for (const auto &[name, text] : layout.strings)
      entries.push_back(
          VersionNode(false, name, text + '\0', static_cast<std::uint16_t>(text.size() + 1), {}));
  }
  const std::string table = VersionNode(wide, layout.language, "", 0, entries);
  const std::string stringinfo = VersionNode(wide, "StringFileInfo", "", 0, {table});
  const std::string fixed = layout.withFixed ? FixedPart(layout.fixed) : "";
  return VersionNode(wide, std::string_view("VS_VERSION_INFO", 15), fixed,
                     static_cast<std::uint16_t>(fixed.size()), {stringinfo});
}

// ---- DOS ----

struct TDosLayout {
  std::uint32_t imageSize = 0x80;     // bytes of the DOS image the header gives
  std::uint16_t lfarlc = 0x40;        // 64 or more: the header has the extension
  std::uint32_t lfanew = 0;
  std::string signature = "MZ";
};

// The DOS header (and its extension) at the start of img.
inline void PutDosHeader(TImage &img, const TDosLayout &layout)
{
  img.put(0, layout.signature);
  img.put16(2, static_cast<std::uint16_t>(layout.imageSize % 512));
  img.put16(4, static_cast<std::uint16_t>((layout.imageSize + 511) / 512));
  img.put16(8, 4);
  img.put16(24, layout.lfarlc);
  img.fit(64);
  if (layout.lfarlc >= 64)
    img.put32(60, layout.lfanew);
}

// A plain DOS program: the header, then code up to the image size, then
// `after` (such as Borland debug information).
inline std::string DosProgram(const TDosLayout &layout, std::string_view after = {})
{
  TImage img;
  PutDosHeader(img, layout);
  img.fit(layout.imageSize);
  for (std::size_t i = 64; i < layout.imageSize; ++i)
    img.put8(i, 0x90);
  img.put(img.size(), after);
  return img.bytes;
}

// ---- Places of structures in a built file ----

struct TMark {
  const char *name;
  std::size_t start;
  std::size_t length;
};

struct TFixture {
  std::string bytes;
  std::vector<TMark> marks;

  const TMark &mark(std::string_view name) const
  {
    for (const TMark &m : marks)
      if (name == m.name)
        return m;
    static const TMark none{"", 0, 0};
    return none;
  }
};

// ---- NE ----

struct TSegment {
  std::uint16_t attributes;  // bit 0: data
  std::uint16_t size;        // 0 means 65536
};

struct TNELayout {
  std::uint8_t target = 2;
  std::uint8_t prgFlags = 0;
  std::uint8_t appFlags = 0;
  std::uint16_t heap = 0x400;
  std::vector<TSegment> segments{{0, 0x1200}, {1, 0x0300}};
  std::uint16_t shift = 4;
  bool withVersion = true;
  TVersionLayout version;
  bool namedType = true;  // a named resource type before the version type
  std::vector<std::string> modules{"KERNEL", "", "USER"};
  std::string moduleName = "SAMPLE";
  std::string description = "Sample Program";
  bool debugTailer = false;
};

inline constexpr std::size_t NE_HEADER = 0x80;

inline TFixture NEProgram(const TNELayout &layout)
{
  TFixture f;
  TImage img;
  PutDosHeader(img, {0x80, 0x40, NE_HEADER, "MZ"});
  const std::size_t h = NE_HEADER;
  img.put(h, "NE");
  img.put8(h + 12, layout.prgFlags);
  img.put8(h + 13, layout.appFlags);
  img.put16(h + 16, layout.heap);
  img.put16(h + 28, static_cast<std::uint16_t>(layout.segments.size()));
  img.put8(h + 54, layout.target);
  img.fit(h + 64);
  f.marks.push_back({"ne header", h, 64});

  // Segment table.
  std::size_t pos = img.size();
  img.put16(h + 34, static_cast<std::uint16_t>(pos - h));
  for (const TSegment &s : layout.segments) {
    img.put16(pos + 4, s.attributes);
    img.put16(pos + 6, s.size);
    pos += 8;
  }
  img.fit(pos);
  f.marks.push_back({"segment table", h + 64, pos - h - 64});

  // Resource table: shift, an optional named type with one resource, the
  // version type with one resource, the end, then the names.
  const std::size_t res = img.size();
  img.put16(h + 36, static_cast<std::uint16_t>(res - h));
  img.put16(res, layout.shift);
  pos = res + 2;
  std::size_t namedEntry = 0, versionEntry = 0;
  if (layout.namedType) {
    img.put16(pos + 2, 1);
    namedEntry = pos + 8;
    img.put16(namedEntry + 6, 0x8001);
    pos += 8 + 12;
  }
  if (layout.withVersion) {
    img.put16(pos, 0x8010);
    img.put16(pos + 2, 1);
    versionEntry = pos + 8;
    img.put16(versionEntry + 6, 0x8001);
    pos += 8 + 12;
  }
  img.put16(pos, 0);
  pos += 2;
  if (layout.namedType) {
    img.put16(namedEntry - 8, static_cast<std::uint16_t>(pos - res));
    img.put8(pos, 5);
    img.put(pos + 1, "ICONS");
    pos += 6;
  }
  img.put8(pos++, 0);
  img.fit(pos);
  f.marks.push_back({"resource table", res, pos - res});

  // Resident names: the module name first.
  const std::size_t resident = img.size();
  img.put16(h + 38, static_cast<std::uint16_t>(resident - h));
  img.put8(resident, static_cast<std::uint8_t>(layout.moduleName.size()));
  img.put(resident + 1, layout.moduleName);
  img.put16(img.size(), 0);
  img.put8(img.size(), 0);
  f.marks.push_back({"resident names", resident, img.size() - resident});

  // Imported names (a zero byte first), then the module-reference table.
  const std::size_t imported = img.size();
  img.put16(h + 42, static_cast<std::uint16_t>(imported - h));
  img.put8(imported, 0);
  std::vector<std::uint16_t> offsets;
  for (const std::string &m : layout.modules) {
    if (m.empty()) {
      offsets.push_back(0);
      continue;
    }
    offsets.push_back(static_cast<std::uint16_t>(img.size() - imported));
    img.put8(img.size(), static_cast<std::uint8_t>(m.size()));
    img.put(img.size(), m);
  }
  f.marks.push_back({"imported names", imported, img.size() - imported});
  const std::size_t modules = img.size();
  img.put16(h + 40, static_cast<std::uint16_t>(modules - h));
  img.put16(h + 30, static_cast<std::uint16_t>(offsets.size()));
  for (std::uint16_t o : offsets)
    img.put16(img.size(), o);
  f.marks.push_back({"module references", modules, img.size() - modules});

  // Non-resident names: the description first.
  const std::size_t nonresident = img.size();
  img.put32(h + 44, static_cast<std::uint32_t>(nonresident));
  img.put8(nonresident, static_cast<std::uint8_t>(layout.description.size()));
  img.put(nonresident + 1, layout.description);
  img.put16(img.size(), 0);
  img.put8(img.size(), 0);
  img.put16(h + 32, static_cast<std::uint16_t>(img.size() - nonresident));
  f.marks.push_back({"nonresident names", nonresident, img.size() - nonresident});

  if (layout.withVersion) {
    const std::string data = VersionResource(false, layout.version);
    img.align(std::size_t{1} << layout.shift);
    const std::size_t at = img.size();
    img.put(at, data);
    img.align(std::size_t{1} << layout.shift);
    img.put16(versionEntry, static_cast<std::uint16_t>(at >> layout.shift));
    img.put16(versionEntry + 2, static_cast<std::uint16_t>((img.size() - at) >> layout.shift));
    f.marks.push_back({"version resource", at, img.size() - at});
  }
  if (layout.debugTailer) {
    img.put(img.size(), "NB11");
    img.put32(img.size(), 8);
  } else {
    img.put(img.size(), std::string(8, '\0'));
  }
  f.bytes = img.bytes;
  return f;
}

// ---- PE ----

struct TPELayout {
  bool plus = false;                    // PE32+
  std::uint16_t machine = 332;
  std::uint16_t flags = 0x0102;         // executable image, 32-bit machine
  // 0: the layout's own size. A smaller size holds only the directories
  // that fit in it.
  std::uint16_t optionalSize = 0;
  std::uint32_t tsize = 0x1000, dsize = 0x800, bsize = 0x200;
  bool withVersion = true;
  TVersionLayout version;
  bool iconTypeFirst = true;            // another resource type before the version
  // The version data in a section of its own after the resource section,
  // rather than beside the resource directories.
  bool versionInDataSection = false;
};

inline constexpr std::size_t PE_HEADER = 0x80;
inline constexpr std::uint32_t RSRC_RVA = 0x3000;
inline constexpr std::uint32_t DATA_RVA = 0x5000;

inline TFixture PEProgram(const TPELayout &layout)
{
  TFixture f;
  TImage img;
  PutDosHeader(img, {0x80, 0x40, PE_HEADER, "MZ"});
  const std::size_t h = PE_HEADER;
  img.put(h, std::string_view("PE\0\0", 4));
  img.put16(h + 4, layout.machine);
  img.put32(h + 8, 0x40000000);
  const std::uint16_t layoutSize = layout.plus ? 240 : 224;
  const std::uint16_t optionalSize = layout.optionalSize != 0 ? layout.optionalSize : layoutSize;
  img.put16(h + 20, optionalSize);
  img.put16(h + 22, layout.flags);
  f.marks.push_back({"pe header", h, 24});

  const std::size_t o = h + 24;
  img.put16(o, layout.plus ? 0x20B : 0x10B);
  img.put32(o + 4, layout.tsize);
  img.put32(o + 8, layout.dsize);
  img.put32(o + 12, layout.bsize);
  const std::size_t directories = o + (layout.plus ? 112 : 96);
  const std::size_t optionalEnd = o + optionalSize;
  // Stores a field of the optional header only where the declared size has
  // room for it.
  auto optional32 = [&](std::size_t pos, std::uint32_t v) {
    if (pos + 4 <= optionalEnd)
      img.put32(pos, v);
  };
  const std::size_t directoryCount =
      optionalEnd > directories ? std::min<std::size_t>(16, (optionalEnd - directories) / 8) : 0;
  optional32(directories - 4, static_cast<std::uint32_t>(directoryCount));
  img.fit(optionalEnd);
  f.marks.push_back({"optional header", o, optionalSize});

  // Section headers: code, resources and, when asked, a data section. The
  // sections' data starts at the first 512-byte boundary after them.
  const std::size_t sections = optionalEnd;
  const std::size_t sectionCount = layout.versionInDataSection ? 3 : 2;
  img.put16(h + 6, static_cast<std::uint16_t>(sectionCount));
  const std::size_t text = (sections + 40 * sectionCount + 0x1FF) / 0x200 * 0x200;
  img.put(sections, ".text");
  img.put32(sections + 8, 0x200);
  img.put32(sections + 12, 0x1000);
  img.put32(sections + 16, 0x200);
  img.put32(sections + 20, static_cast<std::uint32_t>(text));
  img.put(sections + 40, ".rsrc");
  img.fit(sections + 40 * sectionCount);
  f.marks.push_back({"section headers", sections, 40 * sectionCount});
  img.fit(text);
  img.put(text, std::string(0x200, '\xC3'));

  // The resource tree: root, type, name, language directories, the data
  // entry, then the data. Offsets count from the section's start.
  const std::size_t r = img.size();
  TImage t;
  std::size_t next = 16;
  const int types = layout.iconTypeFirst ? 2 : 1;
  t.put16(14, static_cast<std::uint16_t>(types));
  std::size_t entry = next;
  next += 8 * static_cast<std::size_t>(types);
  auto directory = [&](std::uint32_t id, std::uint32_t target) {
    t.put32(entry, id);
    t.put32(entry + 4, target);
    entry += 8;
  };
  std::size_t iconDir = 0;
  if (layout.iconTypeFirst) {
    iconDir = next;
    directory(3, 0x80000000u | static_cast<std::uint32_t>(iconDir));
    next += 16;  // an empty directory
  }
  const std::size_t nameDir = next;
  directory(16, 0x80000000u | static_cast<std::uint32_t>(nameDir));
  t.put16(nameDir + 14, 1);
  const std::size_t langDir = nameDir + 24;
  t.put32(nameDir + 16, 1);
  t.put32(nameDir + 20, 0x80000000u | static_cast<std::uint32_t>(langDir));
  t.put16(langDir + 14, 1);
  const std::size_t dataEntry = langDir + 24;
  t.put32(langDir + 16, 0x409);
  t.put32(langDir + 20, static_cast<std::uint32_t>(dataEntry));
  const std::size_t data = dataEntry + 16;
  const std::string resource = layout.withVersion ? VersionResource(true, layout.version) : "";
  t.put32(dataEntry, layout.versionInDataSection ? DATA_RVA : RSRC_RVA + static_cast<std::uint32_t>(data));
  t.put32(dataEntry + 4, static_cast<std::uint32_t>(resource.size()));
  t.put32(dataEntry + 8, 1252);
  if (!layout.versionInDataSection)
    t.put(data, resource);
  t.fit(data);
  t.align(0x200);
  if (!layout.withVersion)
    t.put32(16 + 8 * static_cast<std::size_t>(types - 1), 3);  // no type is a version
  img.put(r, t.bytes);

  img.put32(sections + 40 + 8, static_cast<std::uint32_t>(t.size()));
  img.put32(sections + 40 + 12, RSRC_RVA);
  img.put32(sections + 40 + 16, static_cast<std::uint32_t>(t.size()));
  img.put32(sections + 40 + 20, static_cast<std::uint32_t>(r));
  optional32(directories + 16, RSRC_RVA);
  optional32(directories + 20, static_cast<std::uint32_t>(t.size()));
  f.marks.push_back({"resource directories", r, data});
  std::size_t version = r + data;
  if (layout.versionInDataSection) {
    version = img.size();
    img.put(version, resource);
    img.align(0x200);
    const std::size_t d = sections + 80;
    img.put(d, ".rdata");
    img.put32(d + 8, static_cast<std::uint32_t>(img.size() - version));
    img.put32(d + 12, DATA_RVA);
    img.put32(d + 16, static_cast<std::uint32_t>(img.size() - version));
    img.put32(d + 20, static_cast<std::uint32_t>(version));
  }
  f.marks.push_back({"version resource", version, resource.size()});
  f.bytes = img.bytes;
  return f;
}

// ---- DJGPP ----

struct TDJGPPLayout {
  std::uint32_t stubSize = 512;
  bool dosRefuses = true;  // the stub names a new header, so that no plain-DOS reader claims it
  std::uint32_t timdat = 1000000000;
  std::uint16_t flags = 0x0002 | 0x0004;  // executable, line numbers stripped
  std::uint32_t tsize = 0x4000, dsize = 0x1000, bsize = 0x800;
};

inline TFixture DJGPPProgram(const TDJGPPLayout &layout)
{
  TFixture f;
  TImage img;
  PutDosHeader(img, {layout.stubSize, static_cast<std::uint16_t>(layout.dosRefuses ? 0x40 : 0x1C),
                     layout.stubSize, "MZ"});
  if (!layout.dosRefuses)
    img.put32(60, 0);
  img.fit(layout.stubSize);
  const std::size_t c = layout.stubSize;
  img.put16(c, 332);
  img.put16(c + 2, 3);
  img.put32(c + 4, layout.timdat);
  img.put16(c + 16, 28);
  img.put16(c + 18, layout.flags);
  f.marks.push_back({"coff header", c, 20});
  const std::size_t a = c + 20;
  img.put16(a, 0x10B);
  img.put32(a + 4, layout.tsize);
  img.put32(a + 8, layout.dsize);
  img.put32(a + 12, layout.bsize);
  img.put32(a + 16, 0x10A8);
  img.fit(a + 28);
  f.marks.push_back({"aout header", a, 28});
  img.fit(a + 28 + 64);
  f.bytes = img.bytes;
  return f;
}

}  // namespace qiv::exefixtures
