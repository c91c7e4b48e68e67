#include "RaiseWindow.h"

#include <QGuiApplication>
#include <QWidget>

void RaiseWindow(QWidget* window)
{
  // The offscreen plugin cannot raise and says so on every call.
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    window->raise();
  window->activateWindow();
}
