#pragma once

#include <memory>

#include <QWidget>

class BWindow;
class KeyReader;
class QKeyEvent;

// The toolkit window that stands for a BWindow. Closing it, or Ctrl+Q in it,
// asks the window to quit; other key presses are taken from its window
// handle before focus navigation sees them and sent to the window as
// key-down messages, unless its key reader has sent them sooner. Files
// dropped on it are sent as B_SIMPLE_DATA to the view they land on.
class WindowWidget : public QWidget {
public:
  WindowWidget();
  ~WindowWidget() override;

  // Set and cleared by the window, on the main thread; null until then.
  void SetOwner(BWindow* owner);
  // Once the widget has its window handle (after the first show).
  void CatchKeys();
  // Starts or stops the key reader of the shown window.
  void ReadKeysOffX(bool on);

protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  bool ReaderSends(const QObject* watched, const QKeyEvent* key) const;

  BWindow* fOwner = nullptr;
  bool fCatching = false;
  std::unique_ptr<KeyReader> fKeyReader;
};
