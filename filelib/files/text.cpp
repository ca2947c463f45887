/*
 * Groups the PDF, SGML and RTF drivers into one text family: each routine passes a member table,
 * and for opening a parallel list of signature tests, to the matching family routine. Entry i of
 * signatures belongs to entry i of identifiers, so both lists must keep the same order.
 */
#include "filelib/files/text.h"

#include <array>

#include "filelib/files/family.h"
#include "filelib/files/txtpdf.h"
#include "filelib/files/txtrtf.h"
#include "filelib/files/txtsgml.h"

namespace qiv {
namespace text {

// Members in order of trial.
constexpr auto identifiers = std::to_array<tfilehandlers>({
    {pdf_init, pdf_done, pdf_open, pdf_close, pdf_getinfo, pdf_getmetadata, pdf_readinfo},
    {sgml_init, sgml_done, sgml_open, sgml_close, sgml_getinfo, sgml_getmetadata, sgml_readinfo},
    {rtf_init, rtf_done, rtf_open, rtf_close, rtf_getinfo, rtf_getmetadata, rtf_readinfo},
});

// Their signature tests, in the same order.
constexpr auto signatures = std::to_array<tsignaturetest>({
    pdf_signature, sgml_signature, rtf_signature,
});

// Checks the count only; reordering one list without the other pairs signatures with the wrong
// drivers.
static_assert(signatures.size() == identifiers.size(), "one signature test per member");

// TEXT_MAX_HANDLERS is a highest index, so its value of 2 allows three members.
static_assert(identifiers.size() <= TEXT_MAX_HANDLERS + 1, "more members than the family holds");

}  // namespace text

int text_init() { return family_init(text::identifiers); }

int text_done() { return family_done(text::identifiers); }

tdhandle text_open(const std::string &fname, int fmode)
{
  return family_open(text::identifiers, fname, fmode, text::signatures);
}

tdhandle text_openread(const std::string &fname, int fmode, int &status)
{
  return family_openread(text::identifiers, fname, fmode, text::signatures, status);
}

int text_close(tdhandle fdh) { return family_close(text::identifiers, fdh); }

int text_getinfo(tdhandle fdh, tfileinfo &info)
{
  return family_getinfo(text::identifiers, fdh, info);
}

int text_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  return family_getmetadata(text::identifiers, fdh, metadata);
}

int text_readinfo(tdhandle fdh) { return family_readinfo(text::identifiers, fdh); }

}  // namespace qiv
