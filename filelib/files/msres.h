// Version resources of executables: the product, company, copyright and
// version texts a program carries about itself, in the 16-bit layout of the
// new executable format (8-bit texts) and the 32-bit layout of the portable
// executable format (UCS-2 texts), and the constants of resource types and
// of the fixed version block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/shortstring.h"

namespace qiv {

// Resource types.
constexpr int RT_CURSOR = 1;
constexpr int RT_BITMAP = 2;
constexpr int RT_ICON = 3;
constexpr int RT_MENU = 4;
constexpr int RT_DIALOG = 5;
constexpr int RT_STRING = 6;
constexpr int RT_FONTDIR = 7;
constexpr int RT_FONT = 8;
constexpr int RT_ACCELERATOR = 9;
constexpr int RT_RCDATA = 10;
constexpr int RT_MESSAGETABLE = 11;
constexpr int RT_GROUP_CURSOR = 12;
constexpr int RT_GROUP_ICON = 14;
constexpr int RT_VERSION = 16;
constexpr int RT_DLGINCLUDE = 17;
constexpr int RT_PLUGPLAY = 19;
constexpr int RT_VXD = 20;
constexpr int RT_ANICURSOR = 21;
constexpr int RT_ANIICON = 22;
constexpr int RT_HTML = 23;
constexpr int RT_MANIFEST = 24;

// Signature of the fixed version block (its bytes: BD 04 EF FE).
constexpr std::uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr std::uint32_t VS_FFI_STRUCVERSION = 0x00010000;
constexpr std::uint32_t VS_FFI_FILEFLAGSMASK = 0x0000003F;

// dwFileFlags.
constexpr std::uint32_t VS_FF_DEBUG = 0x01;
constexpr std::uint32_t VS_FF_PRERELEASE = 0x02;
constexpr std::uint32_t VS_FF_PATCHED = 0x04;
constexpr std::uint32_t VS_FF_PRIVATEBUILD = 0x08;
constexpr std::uint32_t VS_FF_INFOINFERRED = 0x10;
constexpr std::uint32_t VS_FF_SPECIALBUILD = 0x20;

// dwFileOS: a base system in the high word, a window system in the low word.
constexpr std::uint32_t VOS_UNKNOWN = 0x00000000;
constexpr std::uint32_t VOS_DOS = 0x00010000;
constexpr std::uint32_t VOS_OS216 = 0x00020000;
constexpr std::uint32_t VOS_OS232 = 0x00030000;
constexpr std::uint32_t VOS_NT = 0x00040000;
constexpr std::uint32_t VOS_WINCE = 0x00050000;
constexpr std::uint32_t VOS__BASE = 0x00000000;
constexpr std::uint32_t VOS__WINDOWS16 = 0x00000001;
constexpr std::uint32_t VOS__PM16 = 0x00000002;
constexpr std::uint32_t VOS__PM32 = 0x00000003;
constexpr std::uint32_t VOS__WINDOWS32 = 0x00000004;
constexpr std::uint32_t VOS_DOS_WINDOWS16 = 0x00010001;
constexpr std::uint32_t VOS_DOS_WINDOWS32 = 0x00010004;
constexpr std::uint32_t VOS_OS216_PM16 = 0x00020002;
constexpr std::uint32_t VOS_OS232_PM32 = 0x00030003;
constexpr std::uint32_t VOS_NT_WINDOWS32 = 0x00040004;

// dwFileType.
constexpr std::uint32_t VFT_UNKNOWN = 0;
constexpr std::uint32_t VFT_APP = 1;
constexpr std::uint32_t VFT_DLL = 2;
constexpr std::uint32_t VFT_DRV = 3;
constexpr std::uint32_t VFT_FONT = 4;
constexpr std::uint32_t VFT_VXD = 5;
constexpr std::uint32_t VFT_STATIC_LIB = 7;

// dwFileSubType of drivers and fonts.
constexpr std::uint32_t VFT2_UNKNOWN = 0;
constexpr std::uint32_t VFT2_DRV_PRINTER = 1;
constexpr std::uint32_t VFT2_DRV_KEYBOARD = 2;
constexpr std::uint32_t VFT2_DRV_LANGUAGE = 3;
constexpr std::uint32_t VFT2_DRV_DISPLAY = 4;
constexpr std::uint32_t VFT2_DRV_MOUSE = 5;
constexpr std::uint32_t VFT2_DRV_NETWORK = 6;
constexpr std::uint32_t VFT2_DRV_SYSTEM = 7;
constexpr std::uint32_t VFT2_DRV_INSTALLABLE = 8;
constexpr std::uint32_t VFT2_DRV_SOUND = 9;
constexpr std::uint32_t VFT2_DRV_COMM = 10;
constexpr std::uint32_t VFT2_DRV_INPUTMETHOD = 11;
constexpr std::uint32_t VFT2_DRV_VERSIONED_PRINTER = 12;
constexpr std::uint32_t VFT2_FONT_RASTER = 1;
constexpr std::uint32_t VFT2_FONT_VECTOR = 2;
constexpr std::uint32_t VFT2_FONT_TRUETYPE = 3;

// The fixed part of a version resource (52 bytes, little-endian words).
struct VS_FIXEDFILEINFO {
  std::uint32_t dwSignature = 0;
  std::uint32_t dwStrucVersion = 0;
  std::uint32_t dwFileVersionMS = 0;
  std::uint32_t dwFileVersionLS = 0;
  std::uint32_t dwProductVersionMS = 0;
  std::uint32_t dwProductVersionLS = 0;
  std::uint32_t dwFileFlagsMask = 0;
  std::uint32_t dwFileFlags = 0;
  std::uint32_t dwFileOS = 0;
  std::uint32_t dwFileType = 0;
  std::uint32_t dwFileSubType = 0;
  std::uint32_t dwFileDateMS = 0;
  std::uint32_t dwFileDateLS = 0;
};

// The US-English texts of a version resource and its fixed part. The texts
// of the 16-bit layout stay in their 8-bit form (ISO-8859-1); those of the
// 32-bit layout are UTF-8, cut at a character boundary.
struct TVersionInfoStructure {
  shortstring<255> CompanyName;
  shortstring<255> FileDescription;
  shortstring<255> FileVersion;
  shortstring<255> InternalName;
  shortstring<255> LegalCopyright;
  shortstring<255> LegalTrademarks;
  shortstring<255> OriginalFilename;
  shortstring<255> PrivateBuild;
  shortstring<255> ProductName;
  shortstring<255> ProductVersion;
  shortstring<255> SpecialBuild;
  VS_FIXEDFILEINFO fixedfileinfo;
};

// Fill Info from a version resource held in p. foundfixedfileinfo tells
// whether the fixed part was found. Nothing is filled when p holds no
// "VS_VERSION_INFO" key; every read stays inside p.
void ExtractVersionInfo16(std::string_view p, TVersionInfoStructure &Info, bool &foundfixedfileinfo);
void ExtractVersionInfo32(std::string_view p, TVersionInfoStructure &Info, bool &foundfixedfileinfo);

// The offset of the first occurrence of key's bytes lying wholly inside
// buf[startoffset..endoffset] (both inclusive, clipped to buf), or -1. The
// UCS-2 form compares the key's little-endian bytes.
std::int64_t FindKey(std::string_view key, std::string_view buf, std::int64_t startoffset,
                     std::int64_t endoffset);
std::int64_t FindKeyUCS2(std::u16string_view key, std::string_view buf, std::int64_t startoffset,
                         std::int64_t endoffset);

// The value of the version string entry named key, found inside
// p[startoffset..endoffset]; empty when the key is absent. GetString reads
// the 16-bit layout and gives the value's 8-bit bytes; GetStringUCS2 reads
// the 32-bit layout and gives the value in UTF-8.
std::string GetString(std::string_view p, std::string_view key, std::int64_t startoffset,
                      std::int64_t endoffset);
std::string GetStringUCS2(std::string_view p, std::u16string_view key, std::int64_t startoffset,
                          std::int64_t endoffset);

}  // namespace qiv
