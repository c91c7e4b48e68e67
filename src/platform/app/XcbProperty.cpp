/*
 * Asks the X server for atoms and property values, blocking for each reply. A lookup by property
 * name takes two round trips, the atom first.
 */
#include "XcbProperty.h"

#include <cstring>

xcb_atom_t XcbAtom(xcb_connection_t* connection, const char* name)
{
  const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<uint32_t> XcbProperty32(xcb_connection_t* connection, xcb_window_t window,
                                      const char* name, xcb_atom_t type)
{
  const xcb_atom_t property = XcbAtom(connection, name);
  if (property == XCB_ATOM_NONE)
    return std::nullopt;
  const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr));
  // An X error gives no reply, a missing property has format 0, and one of another type comes back
  // with no value bytes.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
    return std::nullopt;
  return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}
