#pragma once

// Whether the program runs on a Linux host, where the Wine rules hold. Fixed for the process.
bool gIsWine();
