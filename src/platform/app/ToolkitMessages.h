#pragma once

// The toolkit's own warnings and notes (a missing runtime directory, X
// errors it recovers from, ...) would reach the user's terminal as if they
// were the program's. From this call on they are dropped, except the fatal
// ones that end the program. With QT_LOGGING_RULES set they are left alone,
// for whoever debugs the toolkit.
void QuietToolkitMessages();
