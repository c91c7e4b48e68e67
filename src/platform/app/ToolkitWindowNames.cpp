#include "ToolkitWindowNames.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct ReplyFree {
  void operator()(void* reply) const { std::free(reply); }
};

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, ReplyFree>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
  const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t ClientLeaderOf(xcb_connection_t* connection, xcb_window_t window)
{
  const xcb_atom_t leaderAtom = Atom(connection, "WM_CLIENT_LEADER");
  if (leaderAtom == XCB_ATOM_NONE)
    return XCB_WINDOW_NONE;
  const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, leaderAtom, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
    return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

void SetName(xcb_connection_t* connection, xcb_window_t window, const std::string& name)
{
  const auto length = static_cast<uint32_t>(name.size());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, length, name.data());
  const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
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
