#pragma once

// A key reaches the window's thread through two threads of the toolkit: its
// X reader, which takes the event off the connection and wakes the main
// thread, and the main thread, whose event filter posts B_KEY_DOWN. Each of
// them is raised to the window thread's low real-time level where the system
// allows it, so that a busy ordinary process cannot hold a key back on its
// way; threads they start later come up ordinary. Called on the main thread;
// true once both are raised, or once there is nothing more to raise (no X
// reader on this platform, or the system refused). The reader names itself
// when it starts, so a call just after the toolkit came up may not find it
// yet: a later call tries again. Raising a thread twice does no harm.
bool RaiseToolkitThreads();
