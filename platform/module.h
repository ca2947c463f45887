// Shared libraries loaded at run time, and the file a piece of code was
// loaded from.
#pragma once

#include <string>

namespace qiv::platform {

// An open shared library.
struct TModule;
using HMODULE = TModule *;

// Loads path with every symbol bound at once and kept to the library itself
// (RTLD_NOW | RTLD_LOCAL); nullptr with the loader's message in error.
HMODULE LoadLibrary(const std::string &path, std::string &error);
// The address of an exported symbol, or nullptr.
void *GetProcAddress(HMODULE module, const char *name);
// Unloads the library; the handle is gone afterwards.
void FreeLibrary(HMODULE module);

// The full path of the executable or shared library that holds address;
// empty when unknown.
std::string ModuleFileName(const void *address);

}  // namespace qiv::platform
