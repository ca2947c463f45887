// Null-terminated string routines.
//
// A null pointer stands for the empty string wherever a source is read.
// Destination buffers belong to the caller and must be large enough: these
// routines do not know their size. Heap copies are owned by a HeapStr; the
// empty string is represented by a null HeapStr.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qiv {

// An owned null-terminated heap string (null for the empty string).
using HeapStr = std::unique_ptr<char[]>;

// Number of bytes before the terminator; 0 for nil.
std::size_t StrLen(const char *Str);

// Pointer to the terminator of Str; nil for nil (there is nothing to point at).
const char *StrEnd(const char *Str);
char *StrEnd(char *Str);

// The text as an ordinary string ("" for nil).
std::string StrPas(const char *Str);

// Copies Source with its terminator into Dest; returns Dest.
char *StrCopy(char *Dest, const char *Source);

// Copies at most MaxLen bytes of Source and a terminator into Dest; returns Dest.
char *StrLCopy(char *Dest, const char *Source, std::size_t MaxLen);

// Copies every byte of Source into Dest and terminates it; returns Dest.
char *StrPCopy(char *Dest, std::string_view Source);

// Appends Source at Dest's terminator, terminated; returns Dest.
char *StrCat(char *Dest, const char *Source);

// First occurrence of Str2 in Str1, or nil. An empty Str2 is found at the start
// of Str1 (nil when Str1 is nil).
const char *StrPos(const char *Str1, const char *Str2);
char *StrPos(char *Str1, const char *Str2);

// First Ch in Str, or nil; Ch = 0 finds the terminator. Nil for a nil Str.
const char *StrScan(const char *Str, char Ch);
char *StrScan(char *Str, char Ch);

// Difference of the first differing bytes (as unsigned), 0 when equal.
int StrComp(const char *Str1, const char *Str2);

// As StrComp, with ASCII letters compared as upper case.
int StrIComp(const char *Str1, const char *Str2);

// As StrComp over at most MaxLen bytes, stopping at a terminator in either.
int StrLComp(const char *Str1, const char *Str2, std::size_t MaxLen);

// Heap copy of P with exactly length + 1 bytes; nil for nil or empty P.
HeapStr StrNew(const char *P);

// Frees a heap copy and leaves P nil; a nil P is allowed.
void StrDispose(HeapStr &P);

}  // namespace qiv
