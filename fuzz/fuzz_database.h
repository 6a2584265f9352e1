#pragma once
// The job database a fuzz target's code writes to: a real one, in the target's sandbox.
class CRundb;

namespace fuzz {

// Opened once, in Sandbox()'s folders, and kept for the life of the process.
CRundb& Database();

}  // namespace fuzz
