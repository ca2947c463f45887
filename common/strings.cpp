/*
 * Provides null-terminated string routines on top of the C library, treating every null source as
 * "" through orEmpty. The three comparisons share one loop that folds each unsigned byte before
 * subtracting. Destinations are never checked: the caller must supply room for the result and its
 * terminator.
 */
#include "common/strings.h"

#include <cstdint>
#include <cstring>

namespace qiv {

namespace {

const char *orEmpty(const char *s) { return s ? s : ""; }

// Only ASCII letters are folded; bytes 128 and above pass through unchanged.
unsigned char upAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Shared loop of the comparisons: fold maps each byte before comparing.
template <typename Fold>
int compare(const char *Str1, const char *Str2, std::size_t MaxLen, Fold fold)
{
  const auto *a = reinterpret_cast<const unsigned char *>(orEmpty(Str1));
  const auto *b = reinterpret_cast<const unsigned char *>(orEmpty(Str2));
  // With MaxLen 0 the loop does not run and the strings compare equal.
  for (std::size_t i = 0; i < MaxLen; ++i) {
    // Bytes are compared as unsigned, so "\xff" is greater than "a".
    int diff = int(fold(a[i])) - int(fold(b[i]));
    // Stopping at a's terminator is enough: if b ended earlier, the bytes already differ at that
    // point.
    if (diff != 0 || a[i] == 0)
      return diff;
  }
  return 0;
}

unsigned char same(unsigned char c) { return c; }

}  // namespace

std::size_t StrLen(const char *Str) { return Str ? std::strlen(Str) : 0; }

const char *StrEnd(const char *Str) { return Str ? Str + std::strlen(Str) : nullptr; }
char *StrEnd(char *Str) { return Str ? Str + std::strlen(Str) : nullptr; }

std::string StrPas(const char *Str) { return std::string(orEmpty(Str)); }

char *StrCopy(char *Dest, const char *Source)
{
  std::size_t n = StrLen(Source);
  // A nil Source copies nothing, and only the terminator is written.
  std::memcpy(Dest, orEmpty(Source), n);
  Dest[n] = 0;
  return Dest;
}

char *StrLCopy(char *Dest, const char *Source, std::size_t MaxLen)
{
  const char *src = orEmpty(Source);
  std::size_t n = 0;
  // Scanning stops at MaxLen, so Source need not have a terminator within the first MaxLen bytes.
  while (n < MaxLen && src[n] != 0)
    ++n;
  std::memcpy(Dest, src, n);
  Dest[n] = 0;
  return Dest;
}

char *StrPCopy(char *Dest, std::string_view Source)
{
  // The guard keeps memcpy away from the data pointer of an empty view.
  if (!Source.empty())
    std::memcpy(Dest, Source.data(), Source.size());
  // Embedded zero bytes are copied, and the terminator goes after all size() bytes.
  Dest[Source.size()] = 0;
  return Dest;
}

char *StrCat(char *Dest, const char *Source)
{
  StrCopy(StrEnd(Dest), Source);
  return Dest;
}

const char *StrPos(const char *Str1, const char *Str2)
{
  // strstr with an empty needle returns Str1 itself.
  return Str1 ? std::strstr(Str1, orEmpty(Str2)) : nullptr;
}
char *StrPos(char *Str1, const char *Str2) { return const_cast<char *>(StrPos(static_cast<const char *>(Str1), Str2)); }

const char *StrScan(const char *Str, char Ch) { return Str ? std::strchr(Str, Ch) : nullptr; }
char *StrScan(char *Str, char Ch) { return const_cast<char *>(StrScan(static_cast<const char *>(Str), Ch)); }

// SIZE_MAX leaves the terminator as the only limit.
int StrComp(const char *Str1, const char *Str2) { return compare(Str1, Str2, SIZE_MAX, same); }

int StrIComp(const char *Str1, const char *Str2) { return compare(Str1, Str2, SIZE_MAX, upAscii); }

int StrLComp(const char *Str1, const char *Str2, std::size_t MaxLen) { return compare(Str1, Str2, MaxLen, same); }

HeapStr StrNew(const char *P)
{
  std::size_t n = StrLen(P);
  // Empty and nil inputs both yield a null HeapStr.
  if (n == 0)
    return nullptr;
  HeapStr copy = std::make_unique_for_overwrite<char[]>(n + 1);
  // The n + 1 bytes include the terminator.
  std::memcpy(copy.get(), P, n + 1);
  return copy;
}

void StrDispose(HeapStr &P) { P.reset(); }

}  // namespace qiv
