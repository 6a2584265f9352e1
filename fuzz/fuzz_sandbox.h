#pragma once
// A fuzz target's process gets folders of its own for everything the code under test may read or
// write (settings, application data, the window bus, temporary files), so a run never touches the
// user's own and leaves nothing behind.
#include <string>

namespace fuzz {

// Makes the folders once and points HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR and APPDATA
// at them; they are removed when the process exits. Returns the sandbox's folder.
const std::string& Sandbox();

// Stops the process with a message when a property of the code under test fails.
void Require(bool holds, const char* what);

}  // namespace fuzz
