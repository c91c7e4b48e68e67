#pragma once

#include <QObject>

// The toolkit names its hidden client leader window after the application,
// the very title of the main window, so a lookup of the window by its title
// (a user's script, a test tool) may find the leader and send it a close
// request that nobody answers. Once the first window shows, and with it the
// leader, this gives the leader a name of its own.
class ClientLeaderName : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool fNamed = false;
};
