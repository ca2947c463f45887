/*
 * Defines the explorer's paste list; null means nothing to paste.
 */
#include "qiv/qivscope/window/clipboard.h"

namespace qiv {

std::unique_ptr<TClipboardList> FileopClipboard;

}  // namespace qiv
