/*
 * Shows the about box, with the marked version text escaped as HTML. It also moves a window whose
 * frame meets no screen's available area back onto the primary screen, keeping the window's size.
 */
#include "ui/about.h"

#include <algorithm>

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include "core/version.h"
#include "ui/working_copy.h"

void gAboutZSA(QWidget* parent, const QString& version, bool showLicense) {
  QString text = QString(
                     "<b>Orvanix %1</b><p>%2</p><p>The simulation agent for circuit designers: "
                     "runs simulations on this computer or on a remote host.</p>")
                     .arg(version, FromMarked(versionText()).toHtmlEscaped());
  if (showLicense) text += "<p>Licensed to the user of this computer.</p>";
  QMessageBox::about(parent, "About Orvanix", text);
}

void EnsureWindowIsOnScreen(QWidget& window) {
  // The frame's size at the window's position, so the whole frame is tested against every screen.
  const QRect frame(window.pos(), window.frameGeometry().size());
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().intersects(frame)) return;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  // For example, with an available area 1920 wide from 0 and an 800-wide frame at x=3000, the
  // upper bound is 1919-800+1=1120, so left becomes 1120; a frame wider than the screen is pinned
  // to the left edge.
  const QRect available = primary->availableGeometry();
  // Keep the window's size; put it as near its place as lets the whole of it show, when it fits.
  const int left = std::clamp(frame.left(), available.left(),
                              std::max(available.left(), available.right() - frame.width() + 1));
  const int top = std::clamp(frame.top(), available.top(),
                             std::max(available.top(), available.bottom() - frame.height() + 1));
  window.move(left, top);
}
