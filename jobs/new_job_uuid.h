#pragma once
#include <string>

// A random version-4 UUID: 36 lower-case characters, groups of 8-4-4-4-12.
std::string NewJobUuid();
