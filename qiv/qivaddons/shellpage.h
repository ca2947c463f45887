// The shell's properties dialog for a selection: every approved
// property-sheet handler of the selection's kind is given the selected names
// and adds its pages to one sheet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs/propertysheet.h"
#include "qiv/qivaddons/shellhost.h"

namespace qiv::shellhost {

// The sheet of items (handlers of "*" for files, of "Directory" and "Folder"
// when every item is a folder), titled "<names> Properties"; nullptr with a
// message when no handler added a page. The pages' messages go to the
// message sink. Destroy the sheet before the host.
std::unique_ptr<platform::TPropertySheet> OpenProperties(TShellHost &host, const std::vector<std::string> &items,
                                                         std::string &message);

// The sheet of items from handler objects already made (OpenProperties
// makes them from the registered handlers): each is given the selection and
// adds its pages; their references are given back. nullptr with a message
// when none added a page.
std::unique_ptr<platform::TPropertySheet> PropertiesOf(const std::vector<platform::IShellExtInit *> &handlers,
                                                       const std::vector<std::string> &items, std::string &message);

// The change notifications the extensions sent so far, as "updatedir <path>".
std::vector<std::string> ChangeNotifications();

}  // namespace qiv::shellhost
