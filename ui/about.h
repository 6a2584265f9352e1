#pragma once
// The suite's about box and the placing of windows on screen.
#include <QString>

class QWidget;

// The about box of Orvanix with the release's version text.
void gAboutZSA(QWidget* parent, const QString& version, bool showLicense);
// Moves window back onto the screen when it lies outside every monitor.
void EnsureWindowIsOnScreen(QWidget& window);
