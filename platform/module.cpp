#include "platform/module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace platform {

void* LoadModuleSymbol(const std::string& path, const std::string& symbol) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw std::runtime_error(::dlerror());
  ::dlerror();
  void* address = ::dlsym(module, symbol.c_str());
  if (!address) {
    const char* reason = ::dlerror();
    const std::string text = reason ? reason : path + ": the symbol " + symbol + " is null";
    ::dlclose(module);  // nothing of it is used, so nothing it maps stays
    throw std::runtime_error(text);
  }
  return address;
}

}  // namespace platform
