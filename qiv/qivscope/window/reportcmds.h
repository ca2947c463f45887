// The explorer's report and import commands: the HTML, SFV and CSV reports
// of the listed items, and the import of fresh identifications into the
// description file. Both walk the list in the GUI thread, take copies of the
// items they need, and do the slow part (checksums, writing, identifying)
// on a worker while the progress window shows how far it got; the window
// keeps painting and serving the listing workers meanwhile.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "qiv/common/export.h"
#include "qiv/qivscope/exinfo.h"

class QTreeView;
class QWidget;

namespace qiv {

class TQivApp;
class TFileListProxy;

enum class TReportKind { HTML, SFV, CSV };

// The rows of the source model that the view shows selected, in the view's
// order.
std::vector<int> SelectedRows(const QTreeView &view, const TFileListProxy &proxy);

// The CSV report's metadata columns from the "export" setting: each
// comma-separated decimal value from 1 to 19 fills the next slot; values
// beyond the 19 slots are ignored, the other slots stay 0.
tmetadata_indexes CsvMetadataTerms(const std::string &text);

// The CSV report's file-information columns: format description, MIME type,
// format identifier and extensions.
tfileinfo_indexes CsvFileinfoTerms();

// Asks for a file to save into: Mask holds "description|patterns" pairs
// separated by '|'. The chosen name, or an empty text when cancelled.
QString SelectOutputFile(QWidget *owner, const QString &Mask, const QString &DefaultFilename);

// The report commands: the selected items, or every item when none is
// selected, into the report of that kind; an error is shown once the report
// has been closed.
void ExportReport(TQivApp &form, TReportKind kind);

// The import command: each selected item identified again, its list item and
// its description-file entry taking the results.
void ImportToQiv(TQivApp &form);

}  // namespace qiv
