// Format identifiers (FFID): "OOOOOOOOO-CC-NNNNNNN", the registering
// organisation's number, the file class in hexadecimal and the format number.
// Also the file classes with their names, the constants of the signature
// database's technical fields, and the comma-separated-list reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/shortstring.h"

namespace qiv {

constexpr int MAGICDB_FFID_LENGTH = 20;
constexpr int FILE_FFID_UNKNOWN = -1;
constexpr int FILE_NUMBER_UNKNOWN = -1;
constexpr int FILE_ORIGIN_UNKNOWN = 0;

// File classes; the high four bits give the major class.
constexpr int FILE_CLASS_UNKNOWN = 0;
constexpr int FILE_CLASS_PALETTE = 14;
constexpr int FILE_CLASS_FILESYSTEM = 15;
constexpr int FILE_CLASS_CODE = 16;
constexpr int FILE_CLASS_CODE_OBJ = 17;
constexpr int FILE_CLASS_CODE_EXEC = 18;
constexpr int FILE_CLASS_CODE_DLL = 19;
constexpr int FILE_CLASS_AUDIO = 32;
constexpr int FILE_CLASS_AUDIO_NOTES = 33;
constexpr int FILE_CLASS_AUDIO_SAMPLED = 34;
constexpr int FILE_CLASS_IMAGE = 48;
constexpr int FILE_CLASS_IMAGE_RASTER = 49;
constexpr int FILE_CLASS_IMAGE_VECTOR = 50;
constexpr int FILE_CLASS_IMAGE_METAFILE = 51;
constexpr int FILE_CLASS_MODEL = 64;
constexpr int FILE_CLASS_ARCHIVE = 80;
constexpr int FILE_CLASS_ARCHIVE_CODE = 81;
constexpr int FILE_CLASS_TEXT = 96;
constexpr int FILE_CLASS_FONT = 112;
constexpr int FILE_CLASS_VIDEO = 128;
constexpr int FILE_CLASS_VIDEO_COMPLETE = 129;
constexpr int FILE_CLASS_VIDEO_SIMPLE = 130;
constexpr int FILE_CLASS_DATABASE = 144;
constexpr int FILE_CLASS_DATABASE_FINANCIAL = 145;
constexpr int FILE_CLASS_DATABASE_MOTION = 146;
constexpr int FILE_CLASS_METADATA = 160;
constexpr int FILE_CLASS_PIM = 176;
constexpr int FILE_CLASS_PIM_CALENDAR = 177;
constexpr int FILE_CLASS_PIM_CONTACTS = 178;
constexpr int FILE_CLASS_GENERIC_IFF = 240;
constexpr int FILE_CLASS_GENERIC_RIFF = 241;
constexpr int FILE_CLASS_GENERIC_HDF = 242;
constexpr int FILE_CLASS_GENERIC_XML = 243;
constexpr int FILE_CLASS_GENERIC_OLE = 244;
constexpr int FILE_CLASS_GENERIC_BENTO = 245;
constexpr int FILE_CLASS_GENERIC_PICO = 246;
constexpr int FILE_CLASS_GENERIC_DDF = 247;
constexpr int FILE_CLASS_GENERIC_EFS = 248;
constexpr int FILE_CLASS_GENERIC_EBML = 249;
constexpr int FILE_CLASS_GENERIC_SDXF = 250;
constexpr int FILE_CLASS_GENERIC_DER = 251;

// A class byte c belongs to the first row whose code equals c >> shiftval.
struct TFileClassInfo {
  std::int32_t code;
  std::int32_t shiftval;
  std::string_view name_en;  // at most 40 characters
  std::string_view name_fr;  // at most 40 characters
};

constexpr int MAX_FILES_CLASSES = 15;
extern const std::array<TFileClassInfo, MAX_FILES_CLASSES> FileClasses;

// Technical fields of signature-database entries.
constexpr int MAGICDB_STRUCTURE_UNKNOWN = 0;
constexpr int MAGICDB_STRUCTURE_CHUNK = 1;
constexpr int MAGICDB_STRUCTURE_DIRECTORY = 2;
constexpr int MAGICDB_STRUCTURE_FIXED = 4;
constexpr int MAGICDB_COMPRESSION_UNKNOWN = 0;
constexpr int MAGICDB_COMPRESSION_NONE = 1;
constexpr int MAGICDB_COMPRESSION_LOSSY = 2;
constexpr int MAGICDB_COMPRESSION_LOSSLESS = 4;
constexpr int MAGICDB_ENCODING_UNKNOWN = 0;
constexpr int MAGICDB_ENCODING_BIG = 1;
constexpr int MAGICDB_ENCODING_LITTLE = 2;
constexpr int MAGICDB_ENCODING_ASCII = 4;
constexpr int MAGICDB_ENCODING_TEXT = 8;
constexpr int MAGICDB_METADATA_UNKNOWN = 0;
constexpr int MAGICDB_METADATA_FALSE = 1;
constexpr int MAGICDB_METADATA_TRUE = 2;

// The identifier of format number `number` (seven characters) in class
// `category` registered by organisation `org`.
std::string FileMakeFFID(std::int32_t org, std::int32_t category, const shortstring<7> &number);

// The major class value (such as FILE_CLASS_IMAGE) of an identifier's class;
// 0 when the class belongs to no row or the identifier is too short to hold one.
int FileGetMajorCategory(std::string_view ffid);

// The name of an identifier's class, in French when lang is "fr", else in
// English; empty when the class belongs to no row.
std::string FileGetCategory(std::string_view lang, std::string_view ffid);

// Reads the item of the comma-separated list p that starts at the 0-based
// position idx into value (trimmed) and moves idx past its comma. When nothing
// is left, value is empty and idx is past the end (greater than p's length),
// so a loop `while (idx <= p.size())` always ends.
void GetNextCommaSeparatedValue(std::string_view p, std::size_t &idx, std::string &value);

// The items of the comma-separated list p, trimmed, empty ones left out.
std::vector<std::string> SplitCommaSeparatedValues(std::string_view p);

}  // namespace qiv
