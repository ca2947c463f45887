/*
 * Exports the four COM server entry points, each passing the class factories from ServerFactories
 * to the platform's server routines; class lookup, registration and unregistration turn any
 * exception into an error code, so none leaves an exported function.
 */
#include "qiv/qivaddons/serverentry.h"

#include "platform/module.h"

using namespace qiv::platform;
using qiv::ServerFactories;

#define QIV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library this is built into, where the registration points the shell.
std::string ThisLibrary()
{
  // Asks which loaded module holds this function's own address, which gives the path of this
  // library.
  return ModuleFileName(reinterpret_cast<const void *>(&ThisLibrary));
}

}  // namespace

QIV_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **object)
{
  try {
    return ServerGetClassObject(ServerFactories(), clsid, iid, object);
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
    return ServerRegister(ServerFactories(), true, ThisLibrary());
  } catch (...) {
    return E_FAIL;
  }
}

QIV_EXPORT HRESULT DllUnregisterServer()
{
  try {
    return ServerRegister(ServerFactories(), false, ThisLibrary());
  } catch (...) {
    return E_FAIL;
  }
}
