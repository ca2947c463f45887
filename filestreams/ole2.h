// Constants of OLE property sets, for the readers of the summary-information
// stream of compound files.
#pragma once

#include <array>
#include <cstdint>

namespace qiv::ole2 {

// Read as a little-endian 16-bit value, 65534 is 0xFFFE; PROP_MAGIC2 is the format word, with the
// value 0.
constexpr uint16_t PROP_MAGIC1 = 65534;  // byte order of a property set
constexpr uint16_t PROP_MAGIC2 = 0;      // its format

// Property identifiers of the summary-information set.
constexpr uint32_t PID_SUMMARY_INFO_CODE_PAGE = 1;
// The summary-information identifiers run without gaps from 1 (the code page) to 19. The locale
// identifier stands apart at 0x80000000, with only the top bit set.
constexpr uint32_t PID_SUMMARY_INFO_TITLE = 2;
constexpr uint32_t PID_SUMMARY_INFO_SUBJECT = 3;
constexpr uint32_t PID_SUMMARY_INFO_AUTHOR = 4;
constexpr uint32_t PID_SUMMARY_INFO_KEYWORDS = 5;
constexpr uint32_t PID_SUMMARY_INFO_COMMENTS = 6;
constexpr uint32_t PID_SUMMARY_INFO_TEMPLATE = 7;
constexpr uint32_t PID_SUMMARY_INFO_LASTAUTHOR = 8;
constexpr uint32_t PID_SUMMARY_INFO_REVNUMBER = 9;
constexpr uint32_t PID_SUMMARY_INFO_EDITTIME = 10;
constexpr uint32_t PID_SUMMARY_INFO_LASTPRINTED = 11;
constexpr uint32_t PID_SUMMARY_INFO_CREATE_DTM = 12;
constexpr uint32_t PID_SUMMARY_INFO_LASTSAVE_DTM = 13;
constexpr uint32_t PID_SUMMARY_INFO_PAGECOUNT = 14;
constexpr uint32_t PID_SUMMARY_INFO_WORDCOUNT = 15;
constexpr uint32_t PID_SUMMARY_INFO_CHARCOUMT = 16;
constexpr uint32_t PID_SUMMARY_INFO_THUMBMAIL = 17;
constexpr uint32_t PID_SUMMARY_INFO_APPNAME = 18;
constexpr uint32_t PID_SUMMARY_INFO_SECURITY = 19;
constexpr uint32_t PID_SUMMARY_INFO_LOCALE = 0x80000000;

// Variant types of property values.
constexpr uint16_t VT_EMPTY = 0;
// Base variant types: 15 and 32 to 35 have no constant here, so a value in those places matches no
// name.
constexpr uint16_t VT_NULL = 1;
constexpr uint16_t VT_I2 = 2;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_R4 = 4;
constexpr uint16_t VT_R8 = 5;
constexpr uint16_t VT_CY = 6;
constexpr uint16_t VT_DATE = 7;
constexpr uint16_t VT_BSTR = 8;
constexpr uint16_t VT_DISPATCH = 9;
constexpr uint16_t VT_ERROR = 10;
constexpr uint16_t VT_BOOL = 11;
constexpr uint16_t VT_VARIANT = 12;
constexpr uint16_t VT_UNKNOWN = 13;
constexpr uint16_t VT_DECIMAL = 14;
constexpr uint16_t VT_I1 = 16;
constexpr uint16_t VT_UI1 = 17;
constexpr uint16_t VT_UI2 = 18;
constexpr uint16_t VT_UI4 = 19;
constexpr uint16_t VT_I8 = 20;
constexpr uint16_t VT_UI8 = 21;
constexpr uint16_t VT_INT = 22;
constexpr uint16_t VT_UINT = 23;
constexpr uint16_t VT_VOID = 24;
constexpr uint16_t VT_HRESULT = 25;
constexpr uint16_t VT_PTR = 26;
constexpr uint16_t VT_SAFEARRAY = 27;
constexpr uint16_t VT_CARRAY = 28;
constexpr uint16_t VT_USERDEFINED = 29;
constexpr uint16_t VT_LPSTR = 30;
constexpr uint16_t VT_LPWSTR = 31;
constexpr uint16_t VT_RECORD = 36;
constexpr uint16_t VT_INT_PTR = 37;
constexpr uint16_t VT_UINT_PTR = 38;
// VT_FILETIME and the types after it run from 64 to 72 without gaps.
constexpr uint16_t VT_FILETIME = 64;
constexpr uint16_t VT_BLOB = 65;
constexpr uint16_t VT_STREAM = 66;
constexpr uint16_t VT_STORAGE = 67;
constexpr uint16_t VT_STREAMED_OBJECT = 68;
constexpr uint16_t VT_STORED_OBJECT = 69;
constexpr uint16_t VT_BLOB_OBJECT = 70;
constexpr uint16_t VT_CF = 71;
constexpr uint16_t VT_CLSID = 72;
// VT_VECTOR, VT_ARRAY and VT_BYREF are flag bits OR'ed onto a base type, and VT_TYPEMASK strips
// them. A vector of VT_LPSTR is 0x1000 | 30 = 0x101E, and 0x101E & 0x0FFF gives back 30.
constexpr uint16_t VT_VECTOR = 0x1000;
constexpr uint16_t VT_ARRAY = 0x2000;
constexpr uint16_t VT_BYREF = 0x4000;
// VT_RESERVED is the top bit 0x8000, outside both the flag bits above and the type mask.
constexpr uint16_t VT_RESERVED = 0x8000;
// VT_ILLEGAL has all 16 bits set; VT_ILLEGALMASKED equals VT_TYPEMASK, which is the value
// VT_ILLEGAL keeps after masking.
constexpr uint16_t VT_ILLEGAL = 0xFFFF;
constexpr uint16_t VT_ILLEGALMASKED = 0x0FFF;
constexpr uint16_t VT_TYPEMASK = 0x0FFF;

// The summary-information format identifier F29F85E0-4FF9-1068-AB91-08002B27B3D9
// as it is stored (first three fields little-endian).
inline constexpr std::array<uint8_t, 16> SummaryInfoClassIdProperty = {
    0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

}  // namespace qiv::ole2
