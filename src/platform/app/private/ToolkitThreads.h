#pragma once

// Where the platform cannot read a window's keys itself, a key reaches the
// window's thread through two threads of the toolkit: its X reader, which
// takes the event off the connection and wakes the main thread, and the
// main thread, whose event filter posts B_KEY_DOWN. Each of them is raised
// to the window thread's low real-time level where the system allows it, so
// that a busy ordinary process cannot hold a key back on its way; threads
// they start later come up ordinary. Where the platform reads the keys,
// they stay ordinary: at the reader's level they would hold its keys back
// while they handle their own copies. May be called on any thread; true
// once both are raised, or once there is nothing more to raise (no X
// reader on this platform, or the system refused). The reader names itself
// when it starts, so a call just after the toolkit came up may not find it
// yet: a later call tries again. Raising a thread twice does no harm.
bool RaiseToolkitThreads();

// Whether keys on this platform take the toolkit's road from the start:
// the platform reads them itself only from X.
bool ToolkitReadsKeys();
