// The XML document builder and the serializer over arbitrary bytes. The first
// input byte picks the options (bit 0 the signature test, bit 1 ISO-8859-1
// output); the rest is the document. A document read without error and
// written again must read back without error into a tree that writes the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "pasdom/xmlnodereader.h"
#include "pasdom/xmlserializer.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

// A line end other than the line feed inside an attribute value: the writer
// puts it out as it is and a reader takes it for a line feed, so such a tree
// cannot come back the same.
bool HasUnwritableAttribute(const TDOMNode &root)
{
  std::vector<const TDOMNode *> pending{&root};
  while (!pending.empty()) {
    const TDOMNode *node = pending.back();
    pending.pop_back();
    for (std::size_t i = 0; i < node->attributes.getLength(); ++i) {
      const std::string &value = node->attributes.item(i)->nodeValue;
      for (std::string_view end : {"\r", "\xC2\x85", "\xE2\x80\xA8"})
        if (value.find(end) != std::string::npos)
          return true;
    }
    pending.insert(pending.end(), node->childNodes.begin(), node->childNodes.end());
  }
  return false;
}

// The bytes of the tree read from text, written without declaration as the
// XMP writer does; nothing when the reader, the tree or the serializer
// refused the document.
std::optional<std::string> ReadAndWrite(std::string_view text, int32_t form, bool checksig)
{
  TMemoryStream in(0, 0);
  in.Write(text.data(), text.size());
  in.Seek(0);
  TXMLNodeReader reader(&in, form, checksig);
  try {
    reader.Parse();
  } catch (const EDOMException &) {
    return std::nullopt;
  }
  Require(!reader.InProcess);
  if (reader.ErrorCode != ok || HasUnwritableAttribute(*reader.GetRootNode()))
    return std::nullopt;
  TXMLLSSerializer serializer;
  serializer.domConfig.setParameter("xml-declaration", false);
  TMemoryStream out(0, 0);
  try {
    if (!serializer.write(reader.GetRootNode(), &out))
      return std::nullopt;
  } catch (const ELSException &) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(out.StreamSize), '\0');
  out.Seek(0);
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  const uint8_t options = data[0];
  std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::optional<std::string> once =
      ReadAndWrite(text, (options & 2) ? ENCODING_ISO_8859_1 : ENCODING_UTF32, (options & 1) != 0);
  if (!once)
    return 0;
  std::optional<std::string> twice = ReadAndWrite(*once, ENCODING_UTF32, false);
  Require(twice && *twice == *once);
  return 0;
}
