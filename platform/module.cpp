/*
 * Wraps dlopen, dlsym and dlclose behind a heap-allocated TModule handle, and uses dladdr to find
 * the file that holds a given address.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace qiv::platform {

struct TModule {
  void *handle;
};

HMODULE LoadLibrary(const std::string &path, std::string &error)
{
  void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *message = ::dlerror();
    // dlerror can return null, so a message naming path takes its place.
    error = message ? message : "cannot load " + path;
    return nullptr;
  }
  return new TModule{handle};
}

void *GetProcAddress(HMODULE module, const char *name)
{
  return module ? ::dlsym(module->handle, name) : nullptr;
}

void FreeLibrary(HMODULE module)
{
  if (!module)
    return;
  ::dlclose(module->handle);
  // The handle is deleted here, so callers must not use it again.
  delete module;
}

std::string ModuleFileName(const void *address)
{
  Dl_info info;
  if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
    return {};
  // The main program's name may be relative to where it was started.
  char *full = ::realpath(info.dli_fname, nullptr);
  if (!full)
    return info.dli_fname;
  std::string path = full;
  ::free(full);
  return path;
}

}  // namespace qiv::platform
