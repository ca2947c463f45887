/*
 * Implements the declarations of com.h: GUID parsing and formatting, the reference count, global
 * memory blocks, a process-wide table of registered clipboard formats, storage-medium and variant
 * cleanup, length-prefixed UTF-16 strings, and UTF-8/UTF-16 conversion. The interface IDs are
 * built by MakeGUID at static initialisation, so a malformed constant stops the program before
 * main runs. The clipboard table is a function-local static guarded by its own mutex, so
 * registration may happen from any thread. The text converters share one decoder (Widen) and one
 * encoder (Narrow); their keep flag makes the stray bytes of file names survive a round trip.
 */
#include "platform/com.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace qiv::platform {

const IID IID_IUnknown = MakeGUID("{00000000-0000-0000-C000-000000000046}");
const IID IID_IDataObject = MakeGUID("{0000010E-0000-0000-C000-000000000046}");
const IID IID_IDropSource = MakeGUID("{00000121-0000-0000-C000-000000000046}");
const IID IID_IEnumFORMATETC = MakeGUID("{00000103-0000-0000-C000-000000000046}");
const IID IID_IClassFactory = MakeGUID("{00000001-0000-0000-C000-000000000046}");
const IID IID_IPersist = MakeGUID("{0000010C-0000-0000-C000-000000000046}");

// --- Identities ---

namespace {

int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The value of count hex digits at text[pos], or -1.
int64_t HexField(std::string_view text, std::size_t pos, std::size_t count)
{
  // int64_t holds eight hex digits, up to 0xFFFFFFFF, with room left for the -1 failure value.
  int64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The caller has already checked the length, so pos + count stays inside text.
    const int digit = HexValue(text[pos + i]);
    if (digit < 0)
      return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

bool GUIDFromString(std::string_view text, GUID &guid)
{
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-')
    return false;
  GUID result;
  // Data1 spans text[1..8], Data2 text[10..13] and Data3 text[15..18]; the dash positions were
  // checked above, so only the digits remain to be checked here.
  const int64_t d1 = HexField(text, 1, 8), d2 = HexField(text, 10, 4), d3 = HexField(text, 15, 4);
  if (d1 < 0 || d2 < 0 || d3 < 0)
    return false;
  result.Data1 = static_cast<uint32_t>(d1);
  result.Data2 = static_cast<uint16_t>(d2);
  result.Data3 = static_cast<uint16_t>(d3);
  // Data4 is two digits per byte: the first two bytes sit before the fourth dash (20, 22), the
  // last six after it (25 to 35).
  static constexpr std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    const int64_t b = HexField(text, bytePos[i], 2);
    if (b < 0)
      return false;
    result.Data4[i] = static_cast<uint8_t>(b);
  }
  // guid is written only after every field has parsed, so a failure leaves the caller's value as
  // it was.
  guid = result;
  return true;
}

std::string GUIDToString(const GUID &guid)
{
  // 38 characters of the registry form plus the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

GUID MakeGUID(std::string_view text)
{
  GUID guid;
  if (!GUIDFromString(text, guid)) {
    std::fprintf(stderr, "malformed GUID constant %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return guid;
}

// --- Reference count ---

ULONG RefCount::Decrement()
{
  ULONG current = count_.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads current, so the loop retries with the fresh value and
  // gives up once another thread has brought the count to 0.
  while (current != 0 &&
         !count_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel))
  {
  }
  // The value after this decrement, or 0 when nothing was decremented.
  return current == 0 ? 0 : current - 1;
}

// --- Global memory blocks ---

struct GlobalMemoryBlock {
  std::vector<std::uint8_t> bytes;
};

HGLOBAL GlobalAlloc(std::uint32_t, std::size_t size)
{
  try {
    auto block = std::make_unique<GlobalMemoryBlock>();
    // The flags are ignored: assign zero-fills every block, so GMEM_ZEROINIT makes no difference.
    block->bytes.assign(size, 0);
    return block.release();  // the last holder frees it with GlobalFree
  } catch (...) {            // bad_alloc, or a size no vector can hold
    return nullptr;
  }
}

std::uint8_t *GlobalLock(HGLOBAL block)
{
  return block ? block->bytes.data() : nullptr;
}

void GlobalUnlock(HGLOBAL) {}

std::size_t GlobalSize(HGLOBAL block)
{
  return block ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
  // Deleting nullptr does nothing, which is why a null handle is ignored.
  delete block;
  return nullptr;
}

// --- Clipboard formats ---

namespace {

// Registered codes run from 0xC000 to 0xFFFF: the first name gets 0xC000, the second 0xC001.
constexpr CLIPFORMAT FIRST_REGISTERED_FORMAT = 0xC000;

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

struct FormatTable {
  std::mutex lock;
  // Only the first spelling of a name is kept; a later registration that differs in case returns
  // the same code and leaves the stored name unchanged.
  std::vector<std::string> names;  // code FIRST_REGISTERED_FORMAT + index
};

FormatTable &Formats()
{
  static FormatTable table;
  return table;
}

}  // namespace

CLIPFORMAT RegisterClipboardFormat(std::string_view name)
{
  if (name.empty())
    return 0;
  FormatTable &table = Formats();
  std::lock_guard guard(table.lock);
  // A linear search under the lock; the table holds at most 0x4000 names.
  for (std::size_t i = 0; i < table.names.size(); ++i)
    if (SameNameIgnoringCase(table.names[i], name))
      return static_cast<CLIPFORMAT>(FIRST_REGISTERED_FORMAT + i);
  // 0x10000 - 0xC000 = 0x4000 names fill every code up to 0xFFFF; the next one would not fit in 16
  // bits, so it gets 0.
  if (table.names.size() >= 0x10000u - FIRST_REGISTERED_FORMAT)
    return 0;
  table.names.emplace_back(name);
  return static_cast<CLIPFORMAT>(FIRST_REGISTERED_FORMAT + table.names.size() - 1);
}

std::string GetClipboardFormatName(CLIPFORMAT format)
{
  FormatTable &table = Formats();
  std::lock_guard guard(table.lock);
  if (format < FIRST_REGISTERED_FORMAT ||
      static_cast<std::size_t>(format - FIRST_REGISTERED_FORMAT) >= table.names.size())
    return {};
  // Returned by value, so the caller never holds a reference into the table after the lock is
  // released.
  return table.names[format - FIRST_REGISTERED_FORMAT];
}

// --- Data transfer ---

void ReleaseStgMedium(STGMEDIUM &medium)
{
  // A release object takes over ownership of the medium: the block is then left to it and not
  // freed here.
  if (medium.pUnkForRelease)
    medium.pUnkForRelease->Release();
  else if (medium.tymed == TYMED_HGLOBAL)
    GlobalFree(medium.hGlobal);
  medium = STGMEDIUM{};
}

// --- Strings and variants ---

// The length is kept in the bytes before the text, as the readers of a BSTR
// expect.
BSTR SysAllocString(std::u16string_view text)
{
  const std::size_t units = text.size() + 1;
  // The layout is [length as size_t][text units][0], and the returned pointer addresses the first
  // unit; for "ab" that is sizeof(size_t) + 6 bytes.
  void *block = std::malloc(sizeof(std::size_t) + units * sizeof(char16_t));
  if (!block)
    return nullptr;
  *static_cast<std::size_t *>(block) = text.size();
  auto *chars = reinterpret_cast<char16_t *>(static_cast<std::size_t *>(block) + 1);
  std::copy(text.begin(), text.end(), chars);
  chars[text.size()] = 0;
  return chars;
}

void SysFreeString(BSTR text)
{
  if (text)
    std::free(reinterpret_cast<std::size_t *>(text) - 1);
}

std::size_t SysStringLen(BSTR text)
{
  return text ? *(reinterpret_cast<std::size_t *>(text) - 1) : 0;
}

void VariantInit(VARIANT &v)
{
  v = VARIANT{};
}

void VariantClear(VARIANT &v)
{
  // A string is the only kind of variant that owns memory.
  if (v.vt == VT_BSTR)
    SysFreeString(v.bstrVal);
  v = VARIANT{};
}

// --- Text ---

namespace {

// The low surrogates that carry the bytes of a file name that start no UTF-8
// sequence: U+DC80..U+DCFF, U+DC00 + the byte.
constexpr char16_t STRAY_BYTE_BASE = 0xDC00;

// text as UTF-16; a byte that starts no well-formed sequence becomes U+FFFD,
// or, with keep, the surrogate that carries it.
std::u16string Widen(std::string_view text, bool keep)
{
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The count of continuation bytes: 0 for ASCII, 1 for C2..DF, 2 for E0..EF, 3 for F0..F4, and
    // -1 for continuation bytes, C0, C1 and F5..FF, none of which starts a well-formed sequence.
    int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
              : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    // All the continuation bytes must lie inside text, so a sequence cut off at the end fails
    // instead of being read past.
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      // Only the lead byte is consumed, so the bytes after it are decoded afresh. ASCII never
      // fails, so a carried byte is always 0x80 or above and lands in U+DC80..U+DCFF.
      out.push_back(keep ? static_cast<char16_t>(STRAY_BYTE_BASE + lead) : u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F3B5 leaves 0xF3B5, giving the pair D83C (0xF3B5 >> 10 = 0x3C) and DFB5 (low ten bits
      // 0x3B5).
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

std::u16string WideFromUtf8(std::string_view text)
{
  return Widen(text, false);
}

std::u16string WideFromFileName(std::string_view name)
{
  return Widen(name, true);
}

std::string Utf8FromWide(std::u16string_view text)
{
  std::string out;
  Utf8FromWide(text, out);
  return out;
}

namespace {

// text as UTF-8; a lone surrogate becomes U+FFFD, or, with keep, one that
// carries a byte (Widen) that byte.
void Narrow(std::u16string_view text, std::string &out, bool keep)
{
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A real pair is checked first, so a stray-byte surrogate after a character above U+FFFF is
    // never taken as part of that character's pair.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (keep && cp >= STRAY_BYTE_BASE + 0x80 && cp <= STRAY_BYTE_BASE + 0xFF) {
      out.push_back(static_cast<char>(cp - STRAY_BYTE_BASE));
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // U+FFFD is then encoded below as EF BF BD.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

}  // namespace

void Utf8FromWide(std::u16string_view text, std::string &out)
{
  Narrow(text, out, false);
}

void FileNameFromWide(std::u16string_view name, std::string &out)
{
  Narrow(name, out, true);
}

}  // namespace qiv::platform
