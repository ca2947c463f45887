// Support for an in-process server: a shared library whose objects a host
// creates through class factories. Each library that links this has its own
// server state (objects alive, locks held), which DllCanUnloadNow reports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com.h"

namespace qiv::platform {

// The counts that keep the library loaded.
class TComServer {
public:
  void ObjectCreated() { objects_.Increment(); }
  void ObjectDestroyed() { objects_.Decrement(); }
  void Lock() { locks_.Increment(); }
  void Unlock() { locks_.Decrement(); }
  ULONG ObjectCount() const { return objects_.Value(); }
  // The lock count, for the property pages that hold the server while they
  // live.
  RefCount &Locks() { return locks_; }
  // S_OK when no object lives and no lock is held, else S_FALSE.
  HRESULT CanUnloadNow() const;

private:
  RefCount objects_, locks_;
};

// The server state of the library this is linked into.
TComServer &ComServer();

// A server object's reference count, which also keeps the server loaded
// while the object lives. Derive, answer QueryInterface, forward AddRef and
// Release to these. A new object holds one reference, its creator's.
class TComObject {
public:
  TComObject() { ComServer().ObjectCreated(); }
  virtual ~TComObject() { ComServer().ObjectDestroyed(); }
  TComObject(const TComObject &) = delete;
  TComObject &operator=(const TComObject &) = delete;

protected:
  ULONG DoAddRef() { return refs_.Increment(); }
  // Frees the object when the count reaches 0.
  ULONG DoRelease();

private:
  RefCount refs_{1};
};

// What the registration of a class writes besides the shell's own keys.
struct TComClassInfo {
  CLSID clsid;
  std::string className;    // "DescriptionColumn"
  std::string description;  // the factory's description
  std::string threadingModel = "Apartment";
  GUID libid;
  std::string libraryName;  // type library "qivfieldlib"
  std::string libraryVersion = "1.0";
  IID iid;                  // the class's own dual interface
  std::string interfaceName;
};

// The class factory of one class. The factory lives as long as the library;
// references to it keep the server loaded.
class TComObjectFactory : public IClassFactory {
public:
  using TCreator = std::function<IUnknown *()>;  // a new object holding one reference
  TComObjectFactory(TComClassInfo info, TCreator creator);

  HRESULT QueryInterface(const IID &iid, void **object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **object) override;
  HRESULT LockServer(bool lock) override;

  const TComClassInfo &Info() const { return info_; }
  // Writes or removes the class's keys (class, program id, type library,
  // interface) with the server at modulePath. False when the registry refused.
  virtual bool UpdateRegistry(bool doRegister, const std::string &modulePath);

private:
  TComClassInfo info_;
  TCreator creator_;
};

// Adds the class (its registry form) to the shell's approved extensions
// with its description, or takes it off. A key the user may not open is
// passed over: the shell then does not use the extension. False when the
// registry file could not be written.
[[nodiscard]] bool ApproveShellExtension(bool doRegister, const std::string &clsid, const std::string &description);

// The library's exported entry points, over its factories; each answers a
// failure code instead of letting an exception out.
HRESULT ServerGetClassObject(const std::vector<TComObjectFactory *> &factories, const CLSID &clsid,
                             const IID &iid, void **object);
HRESULT ServerRegister(const std::vector<TComObjectFactory *> &factories, bool doRegister,
                       const std::string &modulePath);

}  // namespace qiv::platform
