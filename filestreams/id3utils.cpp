/*
 * Provides helpers for ID3 tags: a table of ID3v1 genre names indexed by genre number, and a check
 * that a frame identifier has the length and characters its tag version requires. It also converts
 * between a 32-bit value and four bytes that each carry only their low seven bits, with the most
 * significant group first.
 */
#include "filestreams/id3utils.h"

#include <algorithm>

namespace qiv {

// Index i names ID3v1 genre number i; the array holds MAX_ID3V1_GENRES + 1 entries.
const std::array<std::string_view, MAX_ID3V1_GENRES + 1> Genre2String = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian gangsta rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"
};

// Frame identifiers use only upper-case ASCII letters and digits.
static bool IsFrameIDChar(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

void FrameIDToString(std::string_view id, uint8_t version, int &code, std::string &text)
{
  // text is set even for an invalid identifier; only code tells the cases apart. Version 2 needs
  // three characters and every other version four, so "TT2" gives 0 for version 2 and -1 for
  // version 3.
  text = std::string(id);
  const std::size_t expected = version == 2 ? 3 : 4;
  const bool valid = id.size() == expected && std::all_of(id.begin(), id.end(), IsFrameIDChar);
  code = valid ? 0 : -1;
}

uint32_t readunsigned28(const std::array<uint8_t, 4> &bytes)
{
  uint32_t value = 0;
  // Each byte adds its low seven bits below the value so far, first byte most significant, and its
  // top bit is ignored; bytes 0, 0, 1, 0x7F give (1 << BITSUSED) | 0x7F.
  for (uint8_t b : bytes)
    value = value << BITSUSED | (b & 0x7Fu);
  return value;
}

void writeunsigned28(uint32_t value, std::array<uint8_t, 4> &bytes)
{
  // Values above MAXVAL are clamped to it rather than losing their high bits.
  value = std::min(value, MAXVAL);
  for (int i = 3; i >= 0; --i) {
    // Fills from the last byte backwards, so bytes[0] gets the most significant group, the order
    // readunsigned28 reads.
    bytes[i] = static_cast<uint8_t>(value & 0x7F);
    value >>= BITSUSED;
  }
}

}  // namespace qiv
