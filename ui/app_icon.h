#pragma once
// The program's icon: a waveform over a chip, drawn here at the sizes the desktop asks for.
#include <QIcon>

QIcon AppIcon();
