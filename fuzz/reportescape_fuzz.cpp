// Feeds arbitrary bytes to the report writers' texts: names, titles and
// origins must never break out of the HTML markup or the CSV field they are
// put in, HTML text is UTF-8 whatever the bytes, and cuts never split a
// character or overrun their length.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzzcheck.h"
#include "platform/com.h"
#include "qiv/common/export.h"

using qiv::fuzzcheck::Require;

namespace {

std::size_t Count(std::string_view s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

// A writer whose report cannot be created: only its row texts are used.
qiv::TSimpleHTMLWriter &Writer(bool absolute)
{
  static qiv::TSimpleHTMLWriter relative("en", "/nonexistent-qiv-fuzz-folder", "", false);
  static qiv::TSimpleHTMLWriter full("en", "/nonexistent-qiv-fuzz-folder", "", true);
  return absolute ? full : relative;
}

void CheckRow(std::string_view row, const std::string &title, const std::string &origin, bool directory)
{
  bool web = qiv::IsWebLink(directory ? qiv::StringTrim(origin, 256, false) : origin);
  bool emptyTitle = title.empty() && !web;
  // The row's own markup and nothing more.
  Require(Count(row, '<') == 18u + (emptyTitle ? 1u : 0u) + (web ? 2u : 0u));
  Require(Count(row, '>') == Count(row, '<'));
  Require(Count(row, '"') % 2 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string_view text(reinterpret_cast<const char *>(data), size);
  // Three parts separated by NUL bytes: name, title, origin.
  std::size_t a = text.find('\0');
  std::size_t b = a == std::string_view::npos ? a : text.find('\0', a + 1);
  std::string name(text.substr(0, a));
  std::string title = a == std::string_view::npos ? std::string() : std::string(text.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
  std::string origin = b == std::string_view::npos ? std::string() : std::string(text.substr(b + 1));

  std::string escaped = qiv::HtmlEscape(text);
  Require(escaped.find_first_of("<>\"'\r\n") == std::string::npos);
  // UTF-8 whatever the bytes: only well-formed text comes back whole from UTF-16.
  Require(qiv::platform::Utf8FromWide(qiv::platform::WideFromUtf8(escaped)) == escaped);

  std::string path = qiv::UrlEncodePath(text);
  Require(path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%") ==
          std::string::npos);
  std::string link = qiv::UrlEncodeLink(text);
  for (char c : link)
    Require(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F &&
            std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos);

  // A CSV field reads back as the value.
  std::string field = qiv::CsvQuote(text);
  Require(field.size() >= 2 && field.front() == '"' && field.back() == '"');
  std::string back;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    if (field[i] == '"') {
      Require(field[i + 1] == '"');
      ++i;
    }
    back += field[i];
  }
  Require(back == text);

  for (std::size_t max : {std::size_t(1), std::size_t(24), std::size_t(75)}) {
    for (bool space : {false, true}) {
      std::string cut = qiv::StringTrim(text, max, space);
      std::size_t chars = qiv::UTF8CharCount(text);
      Require(qiv::UTF8CharCount(cut) == (chars >= max ? max - 1 : (space ? max - 1 : chars)));
      std::string_view kept = std::string_view(cut).substr(0, std::min(cut.size(), text.size()));
      Require(text.substr(0, kept.size()) == kept);
      // A cut ends where a character ends.
      Require(kept.size() == text.size() || qiv::UTF8CharCount(text.substr(0, kept.size())) +
                                                    qiv::UTF8CharCount(text.substr(kept.size())) == chars);
    }
  }

  qiv::tfileinfo info;
  info.data_string[qiv::FILE_FILEINFO_STRING_FILENAME_INDEX] = name;
  qiv::tmetadata md;
  md.data[qiv::FILE_METADATA_TITLE_INDEX] = title;
  md.data[qiv::FILE_METADATA_ORIGIN_INDEX] = origin;
  for (bool absolute : {false, true}) {
    CheckRow(Writer(absolute).FileRow("/folder/", info, md), title, origin, false);
    CheckRow(Writer(absolute).DirectoryRow("/folder/", info, md), qiv::StringTrim(title, 256, false),
             origin, true);
  }
  return 0;
}
