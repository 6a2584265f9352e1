#pragma once
// A part of the program kept in its own shared file and loaded only when it is needed (dlopen),
// so that what it links is mapped only then.
#include <string>

namespace platform {

// Loads the module at path with all its symbols bound at once, and returns the address of the
// named symbol in it; the module stays loaded for the life of the process. Throws
// std::runtime_error with the loader's reason (a missing file or library, an unresolved symbol).
void* LoadModuleSymbol(const std::string& path, const std::string& symbol);

}  // namespace platform
