#pragma once
// The simulator's command line as the worker's shell runs it. Texts are marked UTF-8.
#include <string>

// ngspice writes its standard output in blocks when it goes into a pipe, so nothing of it would
// be seen until the end: where the worker's host has stdbuf, ngspice runs with its standard
// output line-buffered. Its standard error stays unbuffered, since ngspice redraws its progress
// there with carriage returns, which a line buffer would hold back. command is the simulator's
// command (its first word names the program); other programs' lines are left as they are.
std::string lineBufferedCommand(const std::string& command, const std::string& commandLine);
