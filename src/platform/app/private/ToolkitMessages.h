#pragma once

// The toolkit's own warnings and notes (a missing runtime directory, X
// errors it recovers from, ...) would reach the user's terminal as if they
// were the program's. From this call on they are dropped, except when a
// fatal one ends the program: it is shown with the few that came just before
// it. With QT_LOGGING_RULES set they are left alone, for whoever debugs the
// toolkit.
void QuietToolkitMessages();
