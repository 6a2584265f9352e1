// The include and library lines of a netlist's text, as the job's inputs are found from them:
// every reference stands inside the text, after the one before it, and holds the path it names.
// The first byte chooses whether the first line is a title.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exec/netlist_includes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t end = 0;
  for (const NetlistReference& reference : findNetlistReferences(text, size && (data[0] & 1))) {
    if (reference.offset < end || reference.offset + reference.length > text.size()) std::abort();
    const std::string_view written = text.substr(reference.offset, reference.length);
    if (written.find(reference.path) == std::string_view::npos) std::abort();
    end = reference.offset + reference.length;
  }
  return 0;
}
