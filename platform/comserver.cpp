/*
 * Counts the in-process server's live objects and locks, and serves the library's class factories
 * to a host. A single TComServer, built on first use, holds both counts. TComObject adds to the
 * object count while it lives, and a factory turns each reference to itself into a server lock, so
 * CanUnloadNow says yes only when both counts are zero. ServerGetClassObject hands out the factory
 * whose class id matches, and ServerRegister makes every factory write or delete its keys under
 * the classes root. Exceptions become HRESULTs at these entry points.
 */
#include "platform/comserver.h"

#include <new>

#include "platform/registry.h"

namespace qiv::platform {

HRESULT TComServer::CanUnloadNow() const
{
  // A host's reference to a factory, or a LockServer(true), holds the library as firmly as a live
  // object does.
  return objects_.Value() == 0 && locks_.Value() == 0 ? S_OK : S_FALSE;
}

TComServer &ComServer()
{
  static TComServer server;
  return server;
}

ULONG TComObject::DoRelease()
{
  // Only the value Decrement gives back decides, and count is a local, so nothing of the object is
  // touched after delete.
  const ULONG count = refs_.Decrement();
  if (count == 0)
    delete this;
  return count;
}

TComObjectFactory::TComObjectFactory(TComClassInfo info, TCreator creator)
    : info_(std::move(info)), creator_(std::move(creator))
{
}

HRESULT TComObjectFactory::QueryInterface(const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<IClassFactory *>(this);
  // The reference handed out is a server lock taken through AddRef, which the caller's Release
  // balances.
  AddRef();
  return S_OK;
}

ULONG TComObjectFactory::AddRef()
{
  // A factory is never freed here; each reference instead keeps the library loaded through the
  // lock count.
  ComServer().Lock();
  return 2;  // the library's own reference never goes
}

ULONG TComObjectFactory::Release()
{
  ComServer().Unlock();
  return 1;
}

HRESULT TComObjectFactory::CreateInstance(IUnknown *outer, const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (outer)
    return CLASS_E_NOAGGREGATION;
  try {
    IUnknown *created = creator_();
    if (!created)
      return E_OUTOFMEMORY;
    // The new object starts with the creator's one reference. A successful QueryInterface adds the
    // caller's, and Release drops the creator's, so the caller ends up with the only reference. On
    // failure the count falls to 0 and the object is freed.
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TComObjectFactory::LockServer(bool lock)
{
  // Calls must pair up, since they share the counter that factory references use.
  if (lock)
    ComServer().Lock();
  else
    ComServer().Unlock();
  return S_OK;
}

namespace {

// Creates key below the classes root with a default value and named values.
bool WriteKey(const std::string &key, const std::string &defaultValue,
              std::vector<std::pair<std::string, std::string>> values = {})
{
  HKEY handle = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key, &handle) != ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueEx(handle, "", defaultValue) == ERROR_SUCCESS;
  for (const auto &[name, value] : values)
    ok = RegSetValueEx(handle, name, value) == ERROR_SUCCESS && ok;
  RegCloseKey(handle);
  return ok;
}

// Removes the keys, each after the keys below it. A key already gone, or
// one that still holds another's keys, is passed over; false when the
// registry could not be written.
bool DeleteKeys(const std::vector<std::string> &keys)
{
  bool ok = true;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    ok = RegDeleteKey(HKEY_CLASSES_ROOT, *it) != ERROR_CANTWRITE && ok;
  return ok;
}

}  // namespace

bool TComObjectFactory::UpdateRegistry(bool doRegister, const std::string &modulePath)
{
  const std::string clsid = GUIDToString(info_.clsid);
  const std::string libid = GUIDToString(info_.libid);
  const std::string iid = GUIDToString(info_.iid);
  const std::string progID = info_.libraryName + "." + info_.className;
  // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so folder is empty. For
  // "/usr/lib/qiv/ext.so" it is "/usr/lib/qiv/".
  const std::string folder = modulePath.substr(0, modulePath.rfind('/') + 1);
  const std::string classKey = "CLSID\\" + clsid;
  const std::string libKey = "TypeLib\\" + libid;
  const std::string libVersionKey = libKey + "\\" + info_.libraryVersion;
  const std::string interfaceKey = "Interface\\" + iid;
  // The removal list also names libKey and the \0 key, which registration never writes with a
  // WriteKey call of their own.
  if (!doRegister)
    return DeleteKeys({classKey, classKey + "\\InprocServer32", classKey + "\\ProgID", classKey + "\\TypeLib",
                       classKey + "\\Version", progID, progID + "\\Clsid", libKey, libVersionKey, libVersionKey + "\\0",
                       libVersionKey + "\\0\\linux", libVersionKey + "\\FLAGS", libVersionKey + "\\HELPDIR",
                       interfaceKey, interfaceKey + "\\TypeLib"});
  // The && chain stops at the first refused key and leaves the keys already written in place.
  return WriteKey(classKey, info_.description) &&
         WriteKey(classKey + "\\InprocServer32", modulePath, {{"ThreadingModel", info_.threadingModel}}) &&
         WriteKey(classKey + "\\ProgID", progID) && WriteKey(classKey + "\\TypeLib", libid) &&
         WriteKey(classKey + "\\Version", info_.libraryVersion) && WriteKey(progID, info_.description) &&
         WriteKey(progID + "\\Clsid", clsid) && WriteKey(libVersionKey, info_.libraryName + " Library") &&
         WriteKey(libVersionKey + "\\0\\linux", modulePath) && WriteKey(libVersionKey + "\\FLAGS", "0") &&
         WriteKey(libVersionKey + "\\HELPDIR", folder) && WriteKey(interfaceKey, info_.interfaceName) &&
         WriteKey(interfaceKey + "\\TypeLib", libid, {{"Version", info_.libraryVersion}});
}

bool ApproveShellExtension(bool doRegister, const std::string &clsid, const std::string &description)
{
  HKEY approved = nullptr;
  const LSTATUS opened = RegCreateKeyEx(
      HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", &approved);
  if (opened != ERROR_SUCCESS)
    return opened != ERROR_CANTWRITE;
  // Unregistering deletes the value named by the class id. An absent value gives some status other
  // than ERROR_CANTWRITE, so it still counts as success.
  const LSTATUS written = doRegister ? RegSetValueEx(approved, clsid, description) : RegDeleteValue(approved, clsid);
  RegCloseKey(approved);
  return written != ERROR_CANTWRITE;
}

HRESULT ServerGetClassObject(const std::vector<TComObjectFactory *> &factories, const CLSID &clsid,
                             const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  *object = nullptr;
  try {
    // The first factory with a matching class id answers, and its QueryInterface also takes the
    // server lock.
    for (TComObjectFactory *factory : factories)
      if (factory->Info().clsid == clsid)
        return factory->QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT ServerRegister(const std::vector<TComObjectFactory *> &factories, bool doRegister,
                       const std::string &modulePath)
{
  try {
    // An empty path fails at once, before any key is written or deleted.
    if (modulePath.empty())
      return SELFREG_E_CLASS;
    bool ok = true;
    for (TComObjectFactory *factory : factories)
      ok = factory->UpdateRegistry(doRegister, modulePath) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace qiv::platform
