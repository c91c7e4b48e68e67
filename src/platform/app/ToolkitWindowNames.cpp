#include "ToolkitWindowNames.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <string>

#include "XcbProperty.h"

namespace {

xcb_window_t ClientLeaderOf(xcb_connection_t* connection, xcb_window_t window)
{
  return XcbProperty32(connection, window, "WM_CLIENT_LEADER", XCB_ATOM_WINDOW)
      .value_or(XCB_WINDOW_NONE);
}

void SetName(xcb_connection_t* connection, xcb_window_t window, const std::string& name)
{
  const auto length = static_cast<uint32_t>(name.size());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, length, name.data());
  const xcb_atom_t netName = XcbAtom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = XcbAtom(connection, "UTF8_STRING");
  if (netName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netName, utf8, 8, length,
                        name.data());
  xcb_flush(connection);
}

}  // namespace

bool ToolkitWindowNames::eventFilter(QObject* watched, QEvent* event)
{
  // The receiver first: events posted from other threads reach objects that
  // are never windows, and are not read here at all.
  if (!watched->isWindowType() || event->type() != QEvent::Show)
    return false;
  auto* window = static_cast<QWindow*>(watched);
  const bool popup = window->type() == Qt::Popup || window->type() == Qt::ToolTip;
  if (popup && window->title().isEmpty())
    window->setTitle(QCoreApplication::applicationName() + QLatin1String(" popup"));
  if (!fLeaderNamed) {
    fLeaderNamed = true;
    NameLeaderOf(window);
  }
  return false;
}

void ToolkitWindowNames::NameLeaderOf(QWindow* window)
{
  // Other platforms (offscreen, for the tests) have no such window; the
  // offscreen one may still answer for X, with no connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr)
    return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_window_t leader = ClientLeaderOf(connection, id);
  if (leader != XCB_WINDOW_NONE && leader != id)
    SetName(connection, leader,
            QCoreApplication::applicationName().toStdString() + " client leader");
}
