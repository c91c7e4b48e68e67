#pragma once

#include <QObject>

class QWindow;

// The toolkit names its hidden client leader window, and every popup left
// without a title (a name box's completion list, a tooltip), after the
// application: the very title of the main window. A lookup of the window by
// its title (a user's script, a desktop's window list) may then find one of
// them and send it a close request that nobody answers. This gives each of
// them a name of its own as it shows.
class ToolkitWindowNames : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void NameLeaderOf(QWindow* window);

  bool fLeaderNamed = false;
};
