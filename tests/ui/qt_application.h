#pragma once
// The Qt application of a user-interface test process: built on first use on the offscreen
// platform, so the tests need no display; it lives as long as the process.
namespace testsupport {

void EnsureQtApplication();

}  // namespace testsupport
