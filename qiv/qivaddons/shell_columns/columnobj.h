// The column handler: nine metadata columns for the shell's detail view of a
// folder, each value taken from the item's description-file entry when that
// entry exists and is not empty, otherwise from the identification chain with
// the signature database beside the handler's own library.
#pragma once

#include <array>
#include <string>

#include "platform/comserver.h"
#include "platform/shellext.h"

namespace qiv::columnobj {

using platform::CLSID;
using platform::DWORD;
using platform::HRESULT;
using platform::IID;
using platform::ULONG;

extern const CLSID CLASS_DescriptionColumn;
extern const IID IID_IDescriptionColumn;
extern const platform::GUID LIBID_qivfieldlib;

struct TColumnRow {
  DWORD pid;  // the metadata field index
  const char *title;
  const char *description;
};
constexpr int COLUMN_COUNT = 9;
extern const std::array<TColumnRow, COLUMN_COUNT> Columns;

// The column object the shell makes per folder view. It keeps no state of its
// own: what it learns is shared by the module under one lock.
class TDescriptionColumn : public platform::IColumnProvider,
                           public platform::IPersist,
                           public platform::TComObject {
public:
  TDescriptionColumn();
  ~TDescriptionColumn() override;

  HRESULT QueryInterface(const IID &iid, void **object) override;
  ULONG AddRef() override { return DoAddRef(); }
  ULONG Release() override { return DoRelease(); }

  HRESULT Initialize(const platform::SHCOLUMNINIT *init) override;
  HRESULT GetColumnInfo(DWORD index, platform::SHCOLUMNINFO *info) override;
  HRESULT GetItemData(const platform::SHCOLUMNID *column, const platform::SHCOLUMNDATA *item,
                      platform::VARIANT *value) override;
  HRESULT GetClassID(CLSID *classID) override;
};

class TColumnObjectFactory : public platform::TComObjectFactory {
public:
  TColumnObjectFactory();
  bool UpdateRegistry(bool doRegister, const std::string &modulePath) override;
  // Adds the class to the shell's approved extensions, or takes it off; a
  // key that cannot be opened is passed over.
  // False when the registry file could not be written.
  [[nodiscard]] bool ApproveShellExtension(bool doRegister, const std::string &clsid);
};

TColumnObjectFactory &ColumnFactory();

// The signature database the handler uses: "magic.db" beside its library.
std::string DatabasePath();

// Whether the folders of the items and of the database are watched for
// changes (the default), or stamped on every call, as where the system
// cannot watch them (a network mount, no notifications left). Tests reach
// the second way through it.
void WatchFolders(bool watch);

}  // namespace qiv::columnobj
