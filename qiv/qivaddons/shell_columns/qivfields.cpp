// The four entry points of the column handler's library: the only symbols it
// exports.
#include "platform/module.h"
#include "qiv/qivaddons/shell_columns/columnobj.h"

using namespace qiv::platform;
using qiv::columnobj::ColumnFactory;

#define QIV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string ThisLibrary()
{
  return ModuleFileName(reinterpret_cast<const void *>(&ThisLibrary));
}

}  // namespace

QIV_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **object)
{
  try {
    return ServerGetClassObject({&ColumnFactory()}, clsid, iid, object);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

QIV_EXPORT HRESULT DllCanUnloadNow()
{
  return ComServer().CanUnloadNow();
}

QIV_EXPORT HRESULT DllRegisterServer()
{
  try {
    return ServerRegister({&ColumnFactory()}, true, ThisLibrary());
  } catch (...) {
    return E_FAIL;
  }
}

QIV_EXPORT HRESULT DllUnregisterServer()
{
  try {
    return ServerRegister({&ColumnFactory()}, false, ThisLibrary());
  } catch (...) {
    return E_FAIL;
  }
}
