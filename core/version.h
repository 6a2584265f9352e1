#pragma once
#include <string>

// "ZSA Linux64 v2019.2 Build 13862" on this host.
const std::string& versionText();
// "2019.2": part of the window titles by which the suite's applications recognise each other.
const std::string& releaseText();
