// Linked into every test program. The tests make real files with outside tools
// (lame, sox, ffmpeg, convert, ...), and some of those read their non-ASCII
// arguments through the locale: under the POSIX locale of a bare login shell
// lame drops "é" from a title. Every program the tests start inherits this
// environment, and Qt's own setlocale in the window tests gets the same
// locale, so no test depends on the locale of whoever started it.
#include <cstdlib>

namespace {

const bool utf8_locale = [] {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  return true;
}();

}  // namespace
