#include "WindowWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QUrl>
#include <QWindow>

#include <AppDefs.h>
#include <EntryRef.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>

#include "KeyMap.h"
#include "KeyReader.h"
#include "ToolkitThreads.h"
#include "ViewImpl.h"
#include "Window.h"
#include "WindowMessages.h"

namespace {

int32 ModifiersOf(const QKeyEvent* key)
{
  const Qt::KeyboardModifiers held = key->modifiers();
  int32 modifiers = 0;
  if (held & Qt::ShiftModifier)
    modifiers |= B_SHIFT_KEY;
  if (held & Qt::ControlModifier)
    modifiers |= B_CONTROL_KEY;
  if (held & Qt::AltModifier)
    modifiers |= B_COMMAND_KEY;
  if (held & Qt::MetaModifier)
    modifiers |= B_OPTION_KEY;
  return modifiers;
}

BMessage KeyDownMessage(const QKeyEvent* key)
{
  BMessage message(B_KEY_DOWN);
  message.AddInt64("when", system_time());
  message.AddInt32("key", KeyMap::RawKeyForScanCode(key->nativeScanCode()));
  message.AddInt32("modifiers", ModifiersOf(key));
  if (key->isAutoRepeat())
    message.AddInt32("be:key_repeat", 1);
  return message;
}

// Ctrl+Q, as the desktop's programs quit; not held down into repeats, which
// would ask again while the first request is on its way. The menus show no
// shortcut: it belongs to the window, not to an item.
bool IsQuitKey(const QKeyEvent* key)
{
  const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
  return key->key() == Qt::Key_Q && held == Qt::ControlModifier && !key->isAutoRepeat();
}

// The local files among the dragged URLs; a drag of nothing else is not
// taken at all.
QStringList DroppedFiles(const QMimeData* data)
{
  QStringList files;
  if (data == nullptr)
    return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile())
      files.push_back(url.toLocalFile());
  }
  return files;
}

}  // namespace

WindowWidget::WindowWidget() { setAcceptDrops(true); }

WindowWidget::~WindowWidget() = default;

void WindowWidget::SetOwner(BWindow* owner)
{
  fOwner = owner;
  if (owner == nullptr)
    fKeyReader.reset();
}

void WindowWidget::dragEnterEvent(QDragEnterEvent* event)
{
  if (!DroppedFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void WindowWidget::dragMoveEvent(QDragMoveEvent* event)
{
  if (!DroppedFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void WindowWidget::dropEvent(QDropEvent* event)
{
  const QStringList files = DroppedFiles(event->mimeData());
  if (files.isEmpty())
    return;
  BMessage message(B_SIMPLE_DATA);
  for (const QString& file : files) {
    const entry_ref ref(file.toUtf8().constData());
    message.AddRef("refs", &ref);
  }
  // The innermost view under the drop; one that does not handle it passes
  // it on to its parent and at last to the window.
  const BView* view = nullptr;
  for (QWidget* under = childAt(event->position().toPoint()); under != nullptr && view == nullptr;
       under = under->parentWidget())
    view = ViewForWidget(under);
  if (view != nullptr && view != ViewForWidget(this))
    BMessenger(view).SendMessage(&message);
  else
    BMessenger(fOwner).SendMessage(&message);
  event->acceptProposedAction();
}

void WindowWidget::CatchKeys()
{
  if (fCatching || windowHandle() == nullptr)
    return;
  windowHandle()->installEventFilter(this);
  fCatching = true;
  ReadKeysOffX(true);
}

void WindowWidget::ReadKeysOffX(bool on)
{
  fKeyReader.reset();
  if (ToolkitReadsKeys())
    return;
  if (on && fOwner != nullptr && windowHandle() != nullptr)
    fKeyReader = KeyReader::Start(static_cast<uint32>(winId()), BMessenger(fOwner));
  if (fKeyReader == nullptr)
    RaiseToolkitThreads();
}

bool WindowWidget::ReaderSends(const QObject* watched, const QKeyEvent* key) const
{
  // Keys a test or the toolkit made up never came from X.
  if (fKeyReader == nullptr || !key->spontaneous())
    return false;
  const auto* handle = static_cast<const QWindow*>(watched);
  return fKeyReader->Sends(static_cast<uint32>(handle->winId()), key->nativeModifiers());
}

void WindowWidget::closeEvent(QCloseEvent* event)
{
  // The window decides on its own thread, in QuitRequested(), and closes
  // itself if it agrees.
  event->ignore();
  BMessenger(fOwner).SendMessage(B_QUIT_REQUESTED);
}

void WindowWidget::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  BMessage message(kWindowResized);
  message.AddInt32("width", event->size().width());
  message.AddInt32("height", event->size().height());
  BMessenger(fOwner).SendMessage(&message);
}

bool WindowWidget::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  // While a menu is open its keys are the menu's. They reach this window
  // whenever the menu's keyboard grab is not in place yet, or not at all,
  // and Qt hands them on to the menu unless they are eaten here.
  if (QApplication::activePopupWidget() != nullptr)
    return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (IsQuitKey(key)) {
    // The close box's own road, so the window decides as it does for that.
    close();
    return true;
  }
  if (!ReaderSends(watched, key)) {
    BMessage message = KeyDownMessage(key);
    BMessenger(fOwner).SendMessage(&message);
  }
  // Tab moves the focus and Space presses the focused button, as usual;
  // every other key is the window's alone, so that the keypad's arrow keys
  // (NumLock off) do not move the focus instead.
  const int code = key->key();
  return code != Qt::Key_Tab && code != Qt::Key_Backtab && code != Qt::Key_Space;
}
