/*
 * Drives alerts, file panels, menus and windows from a test's own thread as a user would, and
 * reads back what they show. Two loggers, hooked in as the process starts, record the alerts
 * opened and the messages that reached a window's base handling, each under its own mutex. The
 * driving functions find the toolkit object behind a kit object and act on it on the main thread:
 * GuiThread::Call waits for the step, while GuiThread::Later only queues it, for file dialog
 * steps. A showing panel is looked up afresh inside each main-thread step, since it may close
 * between two of them.
 */
#include "InterfaceTesting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <GuiThread.h>
#include <Looper.h>
#include <LooperRegistry.h>

#include "AlertRegistry.h"
#include "Button.h"
#include "FilePanelImpl.h"
#include "MenuItem.h"
#include "MenuItemImpl.h"
#include "ViewImpl.h"
#include "Window.h"
#include "WindowImpl.h"
#include "WindowObserver.h"
#include "WindowWidget.h"
#include "KitAccess.h"

namespace {

// The fields are filled by position, so both structs must keep the order title, text, type,
// buttons; swapping the two strings in one of them would still compile.
InterfaceTesting::AlertInfo InfoOf(const AlertContent& content)
{
  return InterfaceTesting::AlertInfo{content.title, content.text, content.type, content.buttons};
}

// Every alert shown under the current application.
class AlertLogger : public AlertObserver {
public:
  // Runs under the registry's lock and then takes fMutex. Log() takes fMutex without calling the
  // registry, so the two locks are not taken in the opposite order here.
  void Opened(const AlertContent& content) override
  {
    const std::lock_guard guard(fMutex);
    // The first alert under a new application drops what the previous one logged, so the log never
    // mixes two applications.
    if (fGeneration != GuiThread::Generation()) {
      fLog.clear();
      fGeneration = GuiThread::Generation();
    }
    fLog.push_back(InfoOf(content));
  }

  std::vector<InterfaceTesting::AlertInfo> Log()
  {
    const std::lock_guard guard(fMutex);
    // A new application that has shown no alert yet has not cleared the old entries, so they are
    // held back here.
    if (fGeneration != GuiThread::Generation())
      return {};
    return fLog;
  }

private:
  std::mutex fMutex;
  std::vector<InterfaceTesting::AlertInfo> fLog;
  // The application generation the entries in fLog belong to.
  int fGeneration = 0;
};

// What reached each window's base handling, while the window lives.
class WindowLogger : public WindowObserver {
public:
  void PassedOn(BWindow* window, const BMessage& message) override
  {
    const std::lock_guard guard(fMutex);
    std::vector<BMessage>& log = fLogs[window];
    // Makes room before adding, so a log never holds more than kLimit: with 1024 messages kept,
    // the next one pushes out the first and the count stays 1024.
    if (log.size() >= kLimit)
      log.erase(log.begin());
    log.push_back(message);
  }

  void Gone(BWindow* window) override
  {
    const std::lock_guard guard(fMutex);
    // The key is an address, which a later window may be given again; without this it would start
    // with the dead window's messages.
    fLogs.erase(window);
  }

  std::vector<BMessage> Log(BWindow* window)
  {
    const std::lock_guard guard(fMutex);
    // Looks up without operator[], so that asking about a window that logged nothing adds no entry
    // for it.
    const auto found = fLogs.find(window);
    return found != fLogs.end() ? found->second : std::vector<BMessage>();
  }

private:
  // Enough for a test to look at; the oldest go first.
  static constexpr size_t kLimit = 1024;

  std::mutex fMutex;
  // Keyed by the window's address alone; the pointer is never followed here.
  std::map<BWindow*, std::vector<BMessage>> fLogs;
};

// Made once and never deleted: windows and alerts may outlive static
// destruction's order.
AlertLogger& Alerts()
{
  static AlertLogger* logger = new AlertLogger();
  return *logger;
}

WindowLogger& Windows()
{
  static WindowLogger* logger = new WindowLogger();
  return *logger;
}

// Watching starts as the process does, before any test makes a window or
// an alert.
[[maybe_unused]] const bool kWatching = [] {
  AlertRegistry::SetObserver(&Alerts());
  WindowObserver::Set(&Windows());
  return true;
}();

// Polls a condition that needs the main thread, from the driver thread.
template <typename Condition>
bool PollOnGui(const Condition& condition, bigtime_t timeout)
{
  // The deadline is checked after the condition, so the condition is tried at least once, even
  // with a timeout of 0. A call already waiting on the main thread is not cut short by it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
  for (;;) {
    bool holds = false;
    // Call returns only when the condition has run, which is why conditions may write to the
    // caller's locals by reference.
    GuiThread::Call([&] { holds = condition(); });
    if (holds)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // The pause is on the calling thread, so the main thread is free to handle events between two
    // tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The showing panel of a mode; main thread.
QFileDialog* ShowingPanel(file_panel_mode mode)
{
  // The dialog is null until a panel is first needed, so it is tested before isVisible(). With
  // several panels of the mode showing, the first in the registry's list wins. Use the pointer
  // only within the same main-thread step.
  for (const auto& panel : BFilePanel::Impl::Panels()) {
    if (panel->mode == mode && panel->dialog != nullptr && panel->dialog->isVisible())
      return panel->dialog;
  }
  return nullptr;
}

// Types into the dialog's file name field as the user would; selectFile()
// leaves the field alone while it has the focus.
void TypeFileName(QFileDialog* dialog, const QString& text)
{
  dialog->selectFile(text);
  auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
  // Falls back to any line edit of the dialog when none has the expected object name.
  if (field == nullptr)
    field = dialog->findChild<QLineEdit*>();
  if (field != nullptr)
    field->setText(text);
}

// Accepts the showing panel of the mode with a typed name, and waits until
// the panel has sent its message, or until it asks a question of its own (a
// file about to be overwritten), which then waits for AnswerOverwrite().
status_t AcceptPanel(file_panel_mode mode, const QString& directory, const QString& typed,
                     bigtime_t timeout)
{
  // Shared with the queued step, which may still run after this function has timed out and its
  // locals are gone.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Queued, not waited for: the question box runs an event loop of its own
  // inside accept() until it is answered.
  GuiThread::Later([mode, directory, typed, finished] {
    if (QFileDialog* dialog = ShowingPanel(mode)) {
      dialog->setDirectory(directory);
      TypeFileName(dialog, typed);
      // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
      // through the base still runs the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();
    }
    *finished = true;
  });
  // While a question box is up, accept() has not returned and the flag stays false, so the box
  // itself ends the wait. The cast tells it from a modal file dialog. B_OK therefore means that
  // the step ran or a box is open, not that the panel has closed.
  const bool settled = PollOnGui(
      [&] {
        return finished->load() ||
               qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      },
      timeout);
  return settled ? B_OK : B_TIMED_OUT;
}

// The file dialog reads several names from its one field only when each stands in double quotes.
QString Quoted(const std::string& name) { return "\"" + QString::fromStdString(name) + "\""; }

// The window must not be null and must still be alive, as it is dereferenced at once. The widget
// returned is for use on the main thread.
QWidget* WindowWidgetOf(BWindow* window) { return KitAccess::WindowOf(*window).Widget(); }

}  // namespace

namespace InterfaceTesting {

status_t UseOffscreenPlatform(bool keepDisplay)
{
  // With keepDisplay and a DISPLAY set, QT_QPA_PLATFORM is left as it is, not cleared.
  if (!keepDisplay || std::getenv("DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string pattern =
      (std::filesystem::temp_directory_path() / "padthump-runtime-XXXXXX").string();
  // mkdtemp() replaces the X's in the string itself, so from here on pattern holds the real
  // directory's path. On failure the platform may already have been set to offscreen.
  if (::mkdtemp(pattern.data()) == nullptr)
    return B_ERROR;
  ::chmod(pattern.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
  return B_OK;
}

std::vector<AlertInfo> AlertLog() { return Alerts().Log(); }

int32 CountOpenAlerts() { return AlertRegistry::Get().CountOpen(); }

status_t WaitForAlert(AlertInfo* info, bigtime_t timeout)
{
  // The shared pointer keeps the alert's content readable even if the alert closes meanwhile.
  const auto alert = AlertRegistry::Get().WaitOldest(timeout);
  if (alert == nullptr)
    return B_TIMED_OUT;
  // A null info only waits.
  if (info != nullptr)
    *info = InfoOf(alert->content);
  return B_OK;
}

status_t PressAlertButton(int32 index, bigtime_t timeout)
{
  const auto alert = AlertRegistry::Get().WaitOldest(timeout);
  if (alert == nullptr)
    return B_TIMED_OUT;
  // Checked after the wait, so a bad index gives B_TIMED_OUT when no alert opens. With two
  // buttons, 0 and 1 pass and 2 gives B_BAD_INDEX.
  if (index < 0 || index >= static_cast<int32>(alert->content.buttons.size()))
    return B_BAD_INDEX;
  status_t status = B_BAD_VALUE;
  GuiThread::Call([&] {
    // The box and its button list belong to the main thread and can be tested only here. If the
    // box is absent or has fewer buttons than the content names, B_BAD_VALUE stands.
    if (alert->box == nullptr || index >= static_cast<int32>(alert->buttons.size()))
      return;
    alert->buttons[index]->click();
    status = B_OK;
  });
  return status;
}

status_t WaitForPanel(file_panel_mode mode, bigtime_t timeout)
{
  return PollOnGui([mode] { return ShowingPanel(mode) != nullptr; }, timeout) ? B_OK : B_TIMED_OUT;
}

// Does not wait for a panel: with none showing it gives B_ENTRY_NOT_FOUND at once and leaves path
// alone. path must not be null.
status_t GetPanelDirectory(file_panel_mode mode, std::string* path)
{
  status_t status = B_ENTRY_NOT_FOUND;
  GuiThread::Call([&] {
    if (QFileDialog* dialog = ShowingPanel(mode)) {
      *path = dialog->directory().absolutePath().toStdString();
      status = B_OK;
    }
  });
  return status;
}

status_t ConfirmOpenPanel(const std::vector<std::string>& paths, bigtime_t timeout)
{
  if (paths.empty())
    return B_BAD_VALUE;
  // The wait here and the one in AcceptPanel() each get the full timeout, so a call may take up to
  // twice as long.
  if (WaitForPanel(B_OPEN_PANEL, timeout) != B_OK)
    return B_TIMED_OUT;
  // Only the first path gives the directory; the others add just their file names. For /s/a.wav
  // and /s/b.wav the dialog goes to /s and the field gets "a.wav" "b.wav", while a single /s/a.wav
  // is typed as a.wav without quotes.
  const QString directory = QFileInfo(QString::fromStdString(paths.front())).absolutePath();
  QStringList names;
  for (const std::string& path : paths)
    names << Quoted(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
  const QString typed = paths.size() == 1
                            ? QFileInfo(QString::fromStdString(paths.front())).fileName()
                            : names.join(' ');
  return AcceptPanel(B_OPEN_PANEL, directory, typed, timeout);
}

status_t ConfirmSavePanel(const std::string& directory, const std::string& name, bigtime_t timeout)
{
  if (WaitForPanel(B_SAVE_PANEL, timeout) != B_OK)
    return B_TIMED_OUT;
  return AcceptPanel(B_SAVE_PANEL, QString::fromStdString(directory), QString::fromStdString(name),
                     timeout);
}

status_t AnswerOverwrite(bool replace, bigtime_t timeout)
{
  QMessageBox* question = nullptr;
  const bool found = PollOnGui(
      [&] {
        question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return question != nullptr;
      },
      timeout);
  if (!found)
    return B_TIMED_OUT;
  // The click is only queued, so B_OK says that a question was found, not that the panel has acted
  // on the answer. The box is looked up again because it may have closed since the poll.
  GuiThread::Later([replace] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // button() gives null when the box has no such button, and then nothing is pressed.
      QAbstractButton* button = box->button(replace ? QMessageBox::Yes : QMessageBox::No);
      if (button != nullptr)
        button->click();
    }
  });
  return B_OK;
}

status_t CancelPanel(file_panel_mode mode, bigtime_t timeout)
{
  if (WaitForPanel(mode, timeout) != B_OK)
    return B_TIMED_OUT;
  // Returns before the dialog is rejected; a panel that closes by itself first is left alone.
  GuiThread::Later([mode] {
    if (QFileDialog* dialog = ShowingPanel(mode))
      static_cast<QDialog*>(dialog)->reject();
  });
  return B_OK;
}

status_t GetPanelName(file_panel_mode mode, std::string* name, bigtime_t timeout)
{
  if (name == nullptr)
    return B_BAD_VALUE;
  if (WaitForPanel(mode, timeout) != B_OK)
    return B_TIMED_OUT;
  status_t status = B_NAME_NOT_FOUND;
  GuiThread::Call([mode, name, &status] {
    QFileDialog* dialog = ShowingPanel(mode);
    // Unlike TypeFileName(), takes no other line edit instead: a dialog without this field gives
    // B_NAME_NOT_FOUND.
    auto* field = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (field == nullptr)
      return;
    *name = field->text().toStdString();
    status = B_OK;
  });
  return status;
}

status_t GetPanelCompletion(file_panel_mode mode, const std::string& typed, std::string* completion,
                            bigtime_t timeout)
{
  if (completion == nullptr)
    return B_BAD_VALUE;
  const QString prefix = QString::fromStdString(typed);
  // Needs no WaitForPanel() first, since a missing panel, a name box without its completer and an
  // empty list of matches all just lead to another try. The completer is on the name box only
  // while that has the keyboard focus.
  const bool found = PollOnGui(
      [&] {
        QFileDialog* dialog = ShowingPanel(mode);
        auto* field = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        QCompleter* completer = field != nullptr ? field->completer() : nullptr;
        if (completer == nullptr)
          return false;
        // The prefix goes to the completer alone, so the text in the name box stays as it was. It
        // is set on each try, as the file list may have grown.
        completer->setCompletionPrefix(prefix);
        if (completer->completionCount() == 0)
          return false;
        *completion = completer->currentCompletion().toStdString();
        return true;
      },
      timeout);
  return found ? B_OK : B_TIMED_OUT;
}

status_t WaitUntilIdle(BLooper* looper, bigtime_t timeout)
{
  return LooperRegistry::WaitUntilIdle(looper, timeout);
}

status_t WaitUntilGone(BLooper* looper, bigtime_t timeout)
{
  return LooperRegistry::WaitUntilGone(looper, timeout);
}

status_t Click(BButton* button)
{
  if (button == nullptr)
    return B_BAD_VALUE;
  // The cast is unchecked and relies on a button's view having a QPushButton for its widget.
  // click() does nothing on a disabled button, and the result is still B_OK.
  auto* widget = static_cast<QPushButton*>(KitAccess::ViewOf(*button).widget);
  GuiThread::Call([widget] { widget->click(); });
  return B_OK;
}

status_t Choose(BMenuItem* item)
{
  if (item == nullptr || item->ItemImpl().action == nullptr)
    return B_BAD_VALUE;
  QAction* action = item->ItemImpl().action;
  // Fires the action directly, so the menu need not be open.
  GuiThread::Call([action] { action->trigger(); });
  return B_OK;
}

status_t CloseWindow(BWindow* window)
{
  if (window == nullptr)
    return B_BAD_VALUE;
  QWidget* widget = WindowWidgetOf(window);
  // Closing the widget only asks the window to quit, so B_OK does not mean that it has gone;
  // WaitUntilGone() tells that.
  GuiThread::Call([widget] { widget->close(); });
  return B_OK;
}

status_t ResizeWindowAsUser(BWindow* window, int32 width, int32 height)
{
  if (window == nullptr || width <= 0 || height <= 0)
    return B_BAD_VALUE;
  QWidget* widget = WindowWidgetOf(window);
  // The toolkit keeps the size within the widget's minimum and maximum, so the window may end up
  // with another size than asked.
  GuiThread::Call([widget, width, height] { widget->resize(width, height); });
  return B_OK;
}

// The press goes to the window handle, not the widget, because key presses are caught there before
// focus navigation. The keycode is the Linux input code plus 8, so Tab is 15 + 8 = 23. Shift+Tab
// is a key of its own in the toolkit, Key_Backtab, sent with the Shift modifier.
status_t PressTab(BWindow* window, bool backwards)
{
  if (window == nullptr)
    return B_BAD_VALUE;
  QWidget* widget = WindowWidgetOf(window);
  status_t status = B_NO_INIT;
  GuiThread::Call([widget, backwards, &status] {
    // Null until the window has first been shown; B_NO_INIT then stands.
    QWindow* handle = widget->windowHandle();
    if (handle == nullptr)
      return;
    // Tab on the platform's keyboard is X keycode 23.
    QKeyEvent press(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier, 23, 0, 0);
    // Delivered before sendEvent() returns, so the event can live on the stack. No key release
    // follows.
    QCoreApplication::sendEvent(handle, &press);
    status = B_OK;
  });
  return status;
}

status_t OpenMenu(BMenuItem* title)
{
  if (title == nullptr || title->ItemImpl().action == nullptr)
    return B_BAD_VALUE;
  QAction* action = title->ItemImpl().action;
  status_t status = B_BAD_VALUE;
  GuiThread::Call([action, &status] {
    auto* menu = action->menu<QMenu*>();
    // An item without a submenu has no menu to open, and B_BAD_VALUE stands.
    if (menu == nullptr)
      return;
    // popup() returns at once, where exec() would hold the main thread until the menu closed. The
    // point is in screen coordinates and does not follow the title's place.
    menu->popup(QPoint(0, 20));
    status = B_OK;
  });
  return status;
}

bool MenuIsOpen()
{
  bool open = false;
  // Other popups, such as a completer's list, do not count: the cast gives null for them.
  GuiThread::Call([&open] { open = qobject_cast<QMenu*>(QApplication::activePopupWidget()); });
  return open;
}

status_t PressEscape(BWindow* window)
{
  if (window == nullptr)
    return B_BAD_VALUE;
  QWidget* widget = WindowWidgetOf(window);
  status_t status = B_NO_INIT;
  // Takes the same way as PressTab(): B_NO_INIT without a window handle, otherwise one press sent
  // to it, here with keycode 1 + 8 = 9.
  GuiThread::Call([widget, &status] {
    QWindow* handle = widget->windowHandle();
    if (handle == nullptr)
      return;
    // Escape on the platform's keyboard is X keycode 9.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0);
    QCoreApplication::sendEvent(handle, &press);
    status = B_OK;
  });
  return status;
}

std::string FocusedViewName(BWindow* window)
{
  // An empty name has three causes: a null window, no focused view, or a focused view whose name
  // is empty.
  BView* focus = window != nullptr ? window->CurrentFocus() : nullptr;
  return focus != nullptr ? focus->Name() : std::string();
}

// The window serves only as a key, so one already deleted gives an empty list. At most the newest
// 1024 messages are kept.
std::vector<BMessage> BaseHandledMessages(BWindow* window) { return Windows().Log(window); }

unsigned long NativeWindowId(BWindow* window)
{
  unsigned long id = 0;
  QWidget* widget = WindowWidgetOf(window);
  GuiThread::Call([widget, &id] {
    // winId() would create a native window where there is none, so the handle is tested first and
    // asking changes nothing.
    if (widget->windowHandle() != nullptr)
      id = static_cast<unsigned long>(widget->winId());
  });
  return id;
}

status_t ReadKeysOffX(BWindow* window, bool on)
{
  if (window == nullptr)
    return B_BAD_VALUE;
  auto* widget = static_cast<WindowWidget*>(WindowWidgetOf(window));
  // B_OK does not mean that the reader is at work: it connects on a thread of its own, and until
  // it reads, keys still come through the toolkit's filter.
  GuiThread::Call([widget, on] { widget->ReadKeysOffX(on); });
  return B_OK;
}

status_t GrabPixel(BWindow* window, int32 x, int32 y, rgb_color* color)
{
  if (window == nullptr || color == nullptr)
    return B_BAD_VALUE;
  QWidget* widget = WindowWidgetOf(window);
  status_t status = B_BAD_VALUE;
  GuiThread::Call([&] {
    // grab() draws the widget into a pixmap, so this works without a screen. The image is in
    // device pixels: at a scale of 2, x = 10 is the widget's own x = 5.
    const QImage image = widget->grab().toImage();
    // A point outside the image gives B_BAD_VALUE and leaves color untouched.
    if (!image.valid(x, y))
      return;
    const QColor pixel = image.pixelColor(x, y);
    *color = rgb_color{static_cast<uint8>(pixel.red()), static_cast<uint8>(pixel.green()),
                       static_cast<uint8>(pixel.blue()), static_cast<uint8>(pixel.alpha())};
    status = B_OK;
  });
  return status;
}

}  // namespace InterfaceTesting
