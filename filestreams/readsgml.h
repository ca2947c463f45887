// The SGML reader: turns a markup document into blocks, one per tag, comment,
// processing instruction and declaration.
//
// Parse works in three passes. It first decodes the whole input, whatever its
// encoding, into the decoded text (OutStream), one character per 4 bytes
// (ENCODING_UTF32) or per byte (ENCODING_ISO_8859_1), normalising line ends
// on the way. A second pass pairs start and end tags, so that a start tag's
// block already knows how long the element's content is; a third pass walks
// the decoded text again and hands each markup item to the client. During the
// second and third passes Stream is the decoded text, so every position a
// client sees is a position in the decoded text. For a client that needs only
// the start of a document (stopafter_), the input is decoded as the second
// pass reaches it, and both passes end at the tag the client named.
//
// TXMLReader (readxml.h) derives from this reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/objects.h"
#include "common/unicode.h"
#include "common/unicodedata.h"
#include "filestreams/blkutils.h"
#include "filestreams/blockreader.h"

namespace qiv {

// Markup kinds, found by a client in idint of the block header.
constexpr int32_t SGML_MARKUP_INVALID = -1;
constexpr int32_t SGML_MARKUP_END_TAG = 1;
constexpr int32_t SGML_MARKUP_START_TAG = 2;
constexpr int32_t SGML_MARKUP_EMPTY_TAG = 3;
constexpr int32_t SGML_MARKUP_COMMENT = 4;
constexpr int32_t SGML_MARKUP_PI = 5;
constexpr int32_t SGML_MARKUP_DTD = 6;
constexpr int32_t SGML_MARKUP_DECLARATION = 7;  // any other "<!" declaration

// One start tag seen by the matching pass.
struct ttagitem {
  int64_t startoffset = 0;  // position just after the start tag's ">"
  int64_t size = -1;        // content bytes up to the matching end tag; -1 while none
  uint32_t name = 0;        // index of the tag name in the collection
  uint32_t next = 0;        // the next item of the same name (internal chain)
};

// The start tags of a document in order, with an index per tag name so that
// pairing needs no scan of the list. Its room is that of a TCollection; a
// reader checks Full() before adding and makes a full list its own error.
class TTAGCollection {
public:
  static constexpr int32_t MaxCollectionSize = 4194304;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Full() const { return Count() >= MaxCollectionSize; }
  const ttagitem &At(int32_t index) const { return items_.at(static_cast<std::size_t>(index)); }
  const std::string &NameOf(const ttagitem &item) const { return names_[item.name]; }
  void Clear();
  // Room for count items (at most MaxCollectionSize).
  void Reserve(int64_t count);

  // Matching pass. Appends a start tag whose content begins at startoffset.
  void AddStart(std::string_view name, int64_t startoffset);
  // Pairs an end tag at endoffset with the last start tag of that name that
  // has no end tag yet; false when there is none.
  bool MatchEnd(std::string_view name, int64_t endoffset);

  // Delivery pass, after the matching pass. The first start tag of that name
  // not yet delivered, now delivered and open; nullptr when none is left.
  const ttagitem *DeliverStart(std::string_view name);
  // The innermost delivered, still open element of that name, now closed;
  // nullptr when none is open.
  const ttagitem *CloseDelivered(std::string_view name);

private:
  static constexpr uint32_t NONE = UINT32_MAX;
  struct TNameIndex {
    uint32_t first = NONE, last = NONE;  // chain of the items of this name
    uint32_t undelivered = NONE;         // next item the delivery pass hands out
    bool delivering = false;             // undelivered has been set up
    std::vector<uint32_t> unmatched;     // matching pass: start tags without end tag
    std::vector<uint32_t> open;          // delivery pass: delivered, not yet closed
  };
  struct Hash {
    using is_transparent = void;
    // FNV-1a: tag names are short.
    std::size_t operator()(std::string_view s) const
    {
      uint64_t h = 14695981039346656037u;
      for (char c : s)
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211u;
      return static_cast<std::size_t>(h);
    }
  };
  // The index of name, nullptr when the name was never added.
  TNameIndex *Find(std::string_view name);

  std::vector<ttagitem> items_;
  std::vector<std::string> names_;
  std::vector<TNameIndex> index_;  // parallel to names_
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
};

// The decoded text as its clients see it: characters of CharSize bytes (4:
// the code point in machine order, 1: its low 8 bits), read as a stream; the
// reader itself reads the characters directly. Positions are those of that
// form. The characters are held in the narrowest width that fits every one
// so far (1, 2 or 4 bytes), so that a text of small code points takes a
// quarter of the memory; reads convert to the visible form.
class TDecodedText : public TStream {
public:
  // The most bytes the text holds, as much as the largest memory stream.
  static constexpr int64_t MaxSize = int64_t{TMemoryStream::MaxBlocks} * 8192;

  explicit TDecodedText(int32_t charsize);
  ~TDecodedText() override;

  // A read past the end delivers zeros (stReadError); a seek past it is stSeekError.
  void Read(void *Buf, std::size_t Count) override;
  // Writes at the position; past MaxSize nothing is written (stWriteError).
  void Write(const void *Buf, std::size_t Count) override;
  void Truncate() override;

  // The character at position pos, 0 <= pos < StreamSize, a multiple of CharSize.
  ucs4char CharAt(int64_t pos) const
  {
    const std::size_t i = static_cast<std::size_t>(pos) >> shift_;
    if (width_ == 1)
      return chars_[i];
    if (width_ == 2) {
      uint16_t v;
      std::memcpy(&v, &chars_[2 * i], sizeof v);
      return v;
    }
    ucs4char v;
    std::memcpy(&v, &chars_[4 * i], sizeof v);
    return v;
  }
  // Appends one character at the end (its low 8 bits when CharSize is 1);
  // false when the text is full.
  bool Append(ucs4char c);
  // Appends n characters below 256 given as bytes; false (nothing appended)
  // when they do not fit.
  bool AppendBytes(const uint8_t *p, std::size_t n);
  // Room for about count characters, so that the storage grows once.
  void Reserve(int64_t count);
  // Position of the first c at or after pos; StreamSize when none.
  int64_t Find(ucs4char c, int64_t pos) const;
  // Drops every character from position size on.
  void Cut(int64_t size);
  void Clear();

  const int32_t CharSize;

private:
  // Holds the characters in width bytes each from now on.
  void Widen(int width);

  int width_ = 1;              // bytes per character held
  const int shift_;            // log2(CharSize): position to character index
  std::vector<uint8_t> chars_;  // StreamSize / CharSize characters of width_ bytes
  int64_t reserved_ = 0;       // characters Reserve asked room for
};

class TInputDecoder;

class TSGMLReader : public TBlockReader {
public:
  // Input read by the signature tests: room for two runs of 2048 characters
  // of the widest encoding, and a byte-order mark.
  static constexpr std::size_t PREFIX_BYTES = 2 * 2048 * 6 + 4;

  // _encode is the output form, ENCODING_UTF32 or ENCODING_ISO_8859_1.
  TSGMLReader(TStream *aStream, int32_t _encode, bool checksig);
  ~TSGMLReader() override;

  void Parse() override;
  // The HTML/SGML signature test: a document-type declaration (or "<HTML>")
  // as the first markup that is not a comment. Sets encoding from a
  // byte-order mark; restores the stream position.
  bool IdentifyStream() override;

  virtual bool DataIsBigEndian();
  // One character of the input through StreamRead; BytesRead is its length.
  virtual ucs4char ReadChar(int32_t aencoding);
  // Steps the input back over the last character read.
  virtual void UnReadChar();
  // Appends c to the decoded text in the output form.
  virtual void WriteOutChar(ucs4char c);
  // Steps the decoded text back one character.
  virtual void UnReadOutChar();
  // The next character of the decoded text; past its end an error
  // BlockInvalidFile and 0.
  virtual ucs4char ReadOutChar();
  // Reads one markup item from the decoded text at its position, which must
  // be at a "<". markup receives its first 2048 characters, text the same in
  // ISO-8859-1 (other characters escaped).
  virtual void ReadMarkup(int32_t &kind, ucs4string &markup, std::string &text);

  // While a tag or a processing instruction is delivered: its whole name.
  // The block header's idstr keeps 64 characters of it, in ISO-8859-1.
  const std::u32string &BlockName() const { return name_; }
  // While a start or empty tag is delivered, with keepattributes_ set: every
  // attribute of the tag, whole, as name "=" value, in order (the attribute
  // entries keep 14 of them, each within its capacity).
  std::span<const std::u32string> BlockAttributes() const { return {attributes_.data(), attributecount_}; }

  std::string encodingstr;          // declared character set, canonical name; empty if none
  int32_t OldPosition = 0;          // position saved by IdentifyStream, when it fits
  int32_t output_encoding;          // ENCODING_UTF32 or ENCODING_ISO_8859_1
  int32_t BytesRead = 0;            // input bytes of the last ReadChar
  TDecodedText OutStream;           // the decoded text
  int32_t encoding = 5;             // input encoding, a CHAR_ENCODING_ code (-1 to 5)
  int32_t sizeofchar;               // bytes per character of the decoded text
  std::unique_ptr<TAttributeinformation> Attributeinformation;  // nil until the first tag
  TTAGCollection taglist;
  // Set when a limit of what the blocks carry dropped information: a 15th
  // attribute, an attribute beyond its entry's capacity (255 bytes, or 2048
  // characters), a name beyond 64 characters, markup beyond 2048 characters
  // handed out by ReadMarkup. BlockName and BlockAttributes lose nothing.
  bool Truncated = false;

protected:
  // xml selects the rules of TXMLReader.
  TSGMLReader(TStream *aStream, int32_t _encode, bool checksig, bool xml);

  // The kind of a tag: END_TAG when its markup starts with "</", EMPTY_TAG
  // when the character before its last one (beforelast) is "/", else START_TAG.
  static int32_t GetTagInfo(std::u32string_view markup, ucs4char beforelast);
  // The tag name of markup (and, for start and empty tags, its attributes in
  // Attributeinformation). False when an error during attribute reading
  // answered false.
  bool GetTagString(int32_t typ, std::u32string_view markup, std::u32string &name, std::string &namestring);
  // An invalid name raises BlockInvalidId with severity; the answer of Error,
  // true when the name is valid.
  bool CheckNameValidity(std::u32string_view name, uint16_t severity);
  // Entry 0 := name, then the "name=value" entries of markup from start up to
  // endchar. The answer of the last Error raised, true when none.
  bool FillAttributeInfo(std::u32string_view markup, std::u32string_view name, ucs4char endchar,
                         std::size_t start);
  // Characters between the first ' or " of s and the next same quote; empty when none.
  static std::u32string GetQuotedValueUTF32(std::u32string_view s);
  // The first markup of prefix (from offset on) that is not a comment,
  // trimmed, in UTF-8; empty when it does not begin with "<".
  std::string ReadFirstNonCommentTag(const std::vector<uint8_t> &prefix, std::size_t offset);
  // What IdentifyStream read of the input's first tag (after a byte-order
  // mark of up to 3 bytes), for a subclass that looks at it again.
  bool firsttagread_ = false;
  std::string firsttag_;

  // Bytes of the input from InitialPos, at most max, never past its end.
  std::vector<uint8_t> ReadPrefix(std::size_t max);
  // Sets encoding from a byte-order mark at the start of prefix and answers
  // the mark's length (a UTF-8 mark counts as utf8mark bytes); -1 without one.
  int DetectByteOrderMark(const std::vector<uint8_t> &prefix, int utf8mark);
  // Decodes the character of prefix at offset in the current encoding and
  // steps offset past it; false at the end of prefix or before a character it cuts.
  bool NextPrefixChar(const std::vector<uint8_t> &prefix, std::size_t &offset, ucs4char &c);
  // Saves the stream position in oldposition_ (and OldPosition when it fits).
  void SavePosition();

  // FillAttributeInfo also keeps every attribute whole (BlockAttributes),
  // for a client that must not lose any.
  bool keepattributes_ = false;

  // For a client that needs only the start of a document: the name (ASCII
  // letters in upper case) of the start tag after which nothing is read.
  // Parse then takes the document as ending just after that tag's ">": the
  // input is decoded only as the walk reaches it, and characters, tags and
  // faults beyond the tag are never seen. Empty (the default): the whole
  // document is read.
  std::string stopafter_;

  // The table of the declared one-byte character set; nullptr when none is
  // known, each byte then being its own code point.
  const charsettable *bytetable_ = nullptr;
  // Position saved by IdentifyStream, in full.
  int64_t oldposition_ = 0;

private:
  friend class TInputDecoder;

  bool IsSpace(ucs4char c) const;
  // The next character of the decoded text without the virtual call.
  ucs4char NextOut();
  // Appends c to the decoded text; false (after a fatal error) when it is full.
  bool PutOut(ucs4char c);
  // ReadMarkup without the ISO-8859-1 text, which only the caller of
  // ReadMarkup needs.
  void ReadMarkupItem(int32_t &kind, std::u32string &markup);
  void ReadComment(int32_t &kind, std::u32string &markup);
  void ReadDoctype(int32_t &kind, std::u32string &markup);
  void ReadPI(int32_t &kind, std::u32string &markup);
  void ReadTag(int32_t &kind, std::u32string &markup, ucs4char second);
  // The attribute entries, made on first use.
  TAttributeinformation &Attributes();
  // Stores text into attribute entry k in the output form.
  void SetEntry(std::size_t k, std::u32string_view text);

  void DecodingPass();
  // One character of the input decoded, or a run of plain ones, or a
  // comment or CDATA section; false when the input is exhausted.
  bool DecodeStep(TInputDecoder &in);
  // With stopafter_: sets up decoding on demand.
  void StartDecoding();
  // Decodes more of the input onto the end of the text (the text's position
  // stays); false when nothing more came.
  bool DecodeMore();
  // Position of the next "<" at or after pos, decoding as far as needed;
  // StreamSize when none.
  int64_t FindMarkup(int64_t pos);
  // Whether name is that of the start tag after which nothing is read.
  bool EndsReading(std::string_view name) const;
  // After a "<" in the decoding pass: a comment or CDATA section is copied,
  // anything else leaves the "<" alone.
  void DecodeMarkupStart(TInputDecoder &in);
  void CopyComment(TInputDecoder &in);
  void CopyCDATA(TInputDecoder &in);
  // False when the walk must end.
  bool MatchingPass();
  void DeliveryPass();
  // Handles the item read at p1..p2; false when the walk must end.
  bool DeliverItem(int32_t kind, int64_t p1, int64_t p2);
  bool DeliverTag(int32_t kind, int64_t p1, int64_t p2);
  bool DeliverText(int32_t kind, int64_t p1, int64_t p2);
  // Opens the region at datastart, calls the callbacks asked for and closes
  // it; the filter code of the last callback.
  uint16_t Deliver(TBlockHeader &header, int64_t datastart, bool start, bool end);
  // Sets idstr from a tag or target name, noting a cut.
  void SetBlockName(TBlockHeader &header, std::string_view name);
  // Raises an error at the input position pos (for the decoding pass).
  bool ErrorAt(int64_t pos, uint16_t severity, int32_t code, const std::string &related);

  const bool xml_;
  TStream *input_ = nullptr;  // the caller's stream while Stream is the decoded text
  std::unique_ptr<TInputDecoder> decoder_;  // with stopafter_: the input still being decoded
  std::u32string markup_;  // the markup item read last, whole
  std::u32string name_;    // its tag name or target, whole
  std::string namestring_;
  int64_t inputpos_ = 0;     // input position after the last character decoded
  bool halted_ = false;      // a fatal error of the reader ended the walk
  std::u32string attr_;      // attribute text being collected
  std::string converted_;    // an attribute text in ISO-8859-1
  std::string entrytext_;    // the same, for an entry of the ISO-8859-1 view
  std::size_t filled_ = MAX_ATTRIBUTES;  // attribute entries that may be non-empty
  std::vector<std::u32string> attributes_;  // with keepattributes_: the tag's attributes
  std::size_t attributecount_ = 0;          // those of attributes_ in use
};

}  // namespace qiv
