// Test helpers of the markup readers: documents encoded in the test, and a
// client that records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/charsets.h"
#include "common/objects.h"
#include "common/unicode.h"
#include "filestreams/readsgml.h"

namespace qiv::markuptest {

// text in a CHAR_ENCODING_ form (5: code points below 256 as bytes), with
// its byte-order mark when asked.
inline std::string Encode(std::u32string_view text, int32_t enc, bool bom = false)
{
  std::string out;
  auto put16 = [&](uint32_t u) {
    if (enc == CHAR_ENCODING_UTF16BE) {
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u);
    } else {
      out += static_cast<char>(u);
      out += static_cast<char>(u >> 8);
    }
  };
  auto put32 = [&](uint32_t u) {
    for (int k = 0; k < 4; ++k) {
      int shift = enc == CHAR_ENCODING_UTF32BE ? 24 - 8 * k : 8 * k;
      out += static_cast<char>(u >> shift);
    }
  };
  if (bom && enc != CHAR_ENCODING_BYTE) {
    if (enc == CHAR_ENCODING_UTF8)
      out += "\xEF\xBB\xBF";
    else if (enc == CHAR_ENCODING_UTF16LE || enc == CHAR_ENCODING_UTF16BE)
      put16(0xFEFF);
    else
      put32(0xFEFF);
  }
  for (char32_t c : text) {
    switch (enc) {
    case CHAR_ENCODING_UTF8: {
      std::string s;
      convertUCS4toUTF8(c, s);
      out += s;
      break;
    }
    case CHAR_ENCODING_UTF16LE:
    case CHAR_ENCODING_UTF16BE:
      if (c >= 0x10000) {
        put16(0xD800 + ((c - 0x10000) >> 10));
        put16(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        put16(c);
      }
      break;
    case CHAR_ENCODING_UTF32BE:
    case CHAR_ENCODING_UTF32LE: put32(c); break;
    default: out += static_cast<char>(c); break;
    }
  }
  return out;
}

inline std::unique_ptr<TMemoryStream> MakeStream(const std::string &bytes)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  s->Seek(0);
  return s;
}

inline std::string UTF8(std::u32string_view s)
{
  std::string out;
  for (char32_t c : s) {
    std::string one;
    if (convertUCS4toUTF8(c, one) != UNICODE_ERR_OK)
      one = "?";
    out += one;
  }
  return out;
}

// A reader whose client records each callback as one line:
//   S<kind> <idstr> [<data>] {<attribute entries>}   for ProcessStartBlock
//   E<kind> <idstr> [<data>]                          for ProcessEndBlock
// <data> is the block's data read through the block reader (UTF-8), "-1"
// for a block of size -1. Errors go to errors; handleError answers answer.
template <typename Reader>
class Recorder : public Reader {
public:
  Recorder(TStream *s, int32_t form, bool checksig) : Reader(s, form, checksig) {}

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    std::string line = "S" + std::to_string(h.idint) + " " + h.idstr.str() + " [" + Data(h) + "]";
    if (auto *info = std::get_if<const TAttributeinformation *>(&h.extrainfo)) {
      line += " {";
      for (std::size_t k = 0; k < MAX_ATTRIBUTES; ++k) {
        std::string e = this->output_encoding == ENCODING_ISO_8859_1
                            ? (*info)->str_value[k].str()
                            : UTF8((*info)->ucs4str_value[k].view());
        line += (k ? "," : "") + e;
      }
      line += "}";
    }
    lines.push_back(line);
    if (onstart)
      onstart(h);
    return starts++ == interruptat ? FILTER_INTERRUPT : FILTER_ACCEPT;
  }

  uint16_t ProcessEndBlock(TBlockHeader &h) override
  {
    lines.push_back("E" + std::to_string(h.idint) + " " + h.idstr.str() + " [" + Data(h) + "]");
    if (onend)
      onend(h);
    return FILTER_ACCEPT;
  }

  bool handleError(const TErrorInfo &e) override
  {
    errors.push_back(e);
    return answer;
  }

  // The severities and codes seen, as "W9", "E2", "F3".
  std::string ErrorList() const
  {
    std::string s;
    for (const auto &e : errors)
      s += std::string(s.empty() ? "" : " ") + "?WEF"[e.severity] + std::to_string(e.code);
    return s;
  }

  std::vector<std::string> lines;
  std::vector<TErrorInfo> errors;
  bool answer = true;
  int interruptat = -1;  // index of the start callback that answers FILTER_INTERRUPT
  int starts = 0;
  std::function<void(TBlockHeader &)> onstart, onend;

private:
  std::string Data(const TBlockHeader &h)
  {
    if (h.datasize < 0)
      return "-1";
    std::string bytes(static_cast<std::size_t>(h.datasize), '\0');
    this->StreamRead(bytes.data(), bytes.size());
    this->StreamSeek(0);
    if (this->sizeofchar == 1)
      return bytes;
    std::u32string chars(bytes.size() / 4, U'\0');
    std::memcpy(chars.data(), bytes.data(), chars.size() * 4);
    return UTF8(chars);
  }
};

}  // namespace qiv::markuptest
