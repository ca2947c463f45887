#include "platform/charconv.h"

#include <cerrno>
#include <iconv.h>

namespace qiv::platform {

namespace {

// Closes a conversion descriptor when it goes out of scope.
class Converter {
public:
  explicit Converter(const std::string &from) : cd_(::iconv_open("UTF-8", from.c_str())) {}
  ~Converter()
  {
    if (valid())
      ::iconv_close(cd_);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

private:
  iconv_t cd_;
};

}  // namespace

int ConvertToUTF8(std::string_view bytes, const std::string &charset, std::string &utf8)
{
  utf8.clear();
  if (charset.empty() || charset.find('\0') != std::string::npos)
    return -EINVAL;
  Converter conv(charset);
  if (!conv.valid())
    return -EINVAL;
  // iconv takes a non-const input pointer but never writes through it.
  char *in = const_cast<char *>(bytes.data());
  std::size_t inleft = bytes.size();
  std::string out(bytes.size() * 4 + 16, '\0');
  std::size_t done = 0;
  // Converts the input, or with flush ends a stateful set's shift sequence,
  // growing the output while it is too small.
  auto convert = [&](bool flush) {
    for (;;) {
      char *dst = out.data() + done;
      std::size_t outleft = out.size() - done;
      std::size_t rc = flush ? ::iconv(conv.get(), nullptr, nullptr, &dst, &outleft)
                             : ::iconv(conv.get(), &in, &inleft, &dst, &outleft);
      done = out.size() - outleft;
      if (rc != static_cast<std::size_t>(-1))
        return true;
      if (errno != E2BIG)
        return false;  // an invalid sequence, or one cut off at the end
      out.resize(out.size() * 2);
    }
  };
  if (!convert(false) || !convert(true))
    return -EILSEQ;
  out.resize(done);
  utf8 = std::move(out);
  return 0;
}

}  // namespace qiv::platform
