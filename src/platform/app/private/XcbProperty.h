#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

// Synchronous reads of X properties, for the platform's own uses of X
// beside the toolkit's: each is a round trip to the server.

// Owns a reply the server sent, which xcb allocates with malloc.
struct XcbReplyFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, XcbReplyFree>;

// The atom named `name`, made if the server has none yet; XCB_ATOM_NONE
// when the server did not answer.
xcb_atom_t XcbAtom(xcb_connection_t* connection, const char* name);

// The first 32-bit value of `window`'s property `name` of `type`; none
// when the window, the property or a value of that format is not there.
std::optional<uint32_t> XcbProperty32(xcb_connection_t* connection, xcb_window_t window,
                                      const char* name, xcb_atom_t type);
