// The job description the editor sends: its "key={value}" lines, and the simulator choices read
// from them, with and without the Wine rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exec/job_description.h"
#include "fuzz/fuzz_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string& sandbox = fuzz::Sandbox();
  (void)sandbox;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const DescriptionMap description = parseJobDescriptionText(text);
  for (const auto& [key, value] : description) {
    fuzz::Require(descriptionValue(description, key) == value, "a read key gives its value");
    descriptionFlag(value);
  }
  descriptionWindow(description);
  for (const bool wine : {false, true}) {
    const JobDescription job = readJobDescription(description, wine);
    job.isGyr();
    job.isCustom();
  }
  return 0;
}
