// Portable Document Format (PDF) files: the document information dictionary
// named by the trailer, read directly from the file.
//
// The file is never read whole: the trailers are found by one forward scan,
// the objects they name by another, and each dictionary is read with a small
// lexer that keeps no nesting of its own beyond a counter. Strings are kept
// up to a cap; references are followed a bounded number of times and never
// twice to the same object.
#pragma once

#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

namespace txtpdf {

// The bytes of a literal string's text (between its outer parentheses) with
// its escapes resolved: \( \) \\ give the character, \b \f \n \r \t the
// control character, one to three octal digits the byte of that value, a
// backslash before an end of line joins the lines, and a backslash before any
// other character gives that character and sets code to -1. An end of line
// in the text (CR, LF or CR LF) is a line feed.
std::string EscapeFromPDF(std::string_view s, int &code);

// A PDF text string as UTF-8, capped at DRIVER_MAX_TEXT: UTF-16BE after the
// byte order mark FE FF, UTF-8 after EF BB BF, otherwise windows-1252.
std::string PDFTextToUTF8(std::string_view bytes);

}  // namespace txtpdf

int pdf_init();
int pdf_done();
tdhandle pdf_open(const std::string &fname, int fmode);
int pdf_close(tdhandle fdh);
int pdf_getinfo(tdhandle fdh, tfileinfo &info);
int pdf_getmetadata(tdhandle fdh, tmetadata &metadata);
// A file is PDF when it starts with "%PDF-1" or "%PDF-2". A full read takes
// the identifier from the trailers and, unless the file is encrypted, the
// title, author, subject, keywords and dates of its information dictionary.
int pdf_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool pdf_signature(const tfilehead &head);

}  // namespace qiv
