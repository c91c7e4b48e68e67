#include "FilePanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

#include <algorithm>

#include <AppDefs.h>
#include <Application.h>
#include <GuiThread.h>

#include "RaiseWindow.h"

#include "FilePanelImpl.h"

std::mutex BFilePanel::Impl::registryMutex;
std::vector<std::weak_ptr<BFilePanel::Impl>> BFilePanel::Impl::registry;

std::vector<std::shared_ptr<BFilePanel::Impl>> BFilePanel::Impl::Panels()
{
  const std::lock_guard guard(registryMutex);
  std::vector<std::shared_ptr<Impl>> panels;
  for (const std::weak_ptr<Impl>& weak : registry) {
    if (std::shared_ptr<Impl> panel = weak.lock())
      panels.push_back(std::move(panel));
  }
  return panels;
}

namespace {

using Impl = BFilePanel::Impl;

// Sends the panel's message with the result fields to its target; main
// thread, from the dialog's own signals.
void Deliver(Impl& impl, const std::function<void(BMessage&)>& addFields)
{
  BMessage message;
  BMessenger target;
  bool hideWhenDone = true;
  {
    const std::lock_guard guard(impl.mutex);
    message = *impl.message;
    target = impl.target;
    hideWhenDone = impl.hideWhenDone;
  }
  addFields(message);
  target.SendMessage(&message);
  if (!hideWhenDone)
    impl.dialog->show();
}

void ConnectOpen(const std::shared_ptr<Impl>& impl)
{
  const std::weak_ptr<Impl> weak = impl;
  QObject::connect(
      impl->dialog, &QFileDialog::filesSelected, impl->dialog, [weak](const QStringList& files) {
        if (std::shared_ptr<Impl> live = weak.lock()) {
          Deliver(*live, [&files](BMessage& message) {
            for (const QString& file : files) {
              const entry_ref ref(QFileInfo(file).absoluteFilePath().toUtf8().constData());
              message.AddRef("refs", &ref);
            }
          });
        }
      });
}

void ConnectSave(const std::shared_ptr<Impl>& impl)
{
  const std::weak_ptr<Impl> weak = impl;
  QObject::connect(impl->dialog, &QFileDialog::fileSelected, impl->dialog,
                   [weak](const QString& file) {
                     if (std::shared_ptr<Impl> live = weak.lock()) {
                       const QFileInfo info(file);
                       live->savedName = info.fileName().toStdString();
                       Deliver(*live, [&info](BMessage& message) {
                         const entry_ref directory(info.absolutePath().toUtf8().constData());
                         message.AddRef("directory", &directory);
                         message.AddString("name", info.fileName().toUtf8().constData());
                       });
                     }
                   });
}

QLineEdit* NameBox(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>("fileNameEdit"); }

// The name box's completion list is a popup window of its own, and while a
// popup is up the toolkit lets no window become active. Brought up for a
// panel the window system has not given the keys yet (the file list catching
// up with the name a save panel offers), it kept that panel from ever
// becoming active: keys still reached the name box, but Return confirmed
// nothing. Left up when the panel closes, it would take the next click,
// wherever that lands. So the name box completes only while it has the
// keyboard focus, which it has only in an active panel.
void StopCompleting(QLineEdit* nameBox)
{
  if (nameBox == nullptr || nameBox->completer() == nullptr)
    return;
  nameBox->completer()->popup()->hide();
  // The completer belongs to the dialog, which keeps it for the next focus.
  nameBox->setCompleter(nullptr);
}

void StartCompleting(const Impl& impl)
{
  QLineEdit* nameBox = NameBox(impl.dialog);
  if (nameBox != nullptr && nameBox->completer() == nullptr && impl.completer != nullptr)
    nameBox->setCompleter(impl.completer);
}

// Main thread; ends before the dialog is deleted (see the destructor).
void CompleteWhileFocused(const std::shared_ptr<Impl>& impl)
{
  QFileDialog* dialog = impl->dialog;
  QLineEdit* nameBox = NameBox(dialog);
  if (nameBox == nullptr)
    return;
  impl->completer = nameBox->completer();
  StopCompleting(nameBox);
  const std::weak_ptr<Impl> weak = impl;
  QObject::connect(qApp, &QApplication::focusChanged, dialog,
                   [weak, nameBox](QWidget* old, QWidget* now) {
                     if (now == nameBox) {
                       if (const std::shared_ptr<Impl> live = weak.lock())
                         StartCompleting(*live);
                     } else if (old == nameBox) {
                       StopCompleting(nameBox);
                     }
                   });
  // The window system may take a moment to move the focus off a panel
  // that closed; its list must not come up meanwhile.
  QObject::connect(dialog, &QDialog::finished, dialog, [nameBox] { StopCompleting(nameBox); });
}

// Each showing starts with an empty name box and nothing chosen, so that a
// stray Return never confirms what an earlier choice left there; the save
// panel offers the name it last saved under, as save dialogs do.
void ResetChoice(const Impl& impl)
{
  for (QAbstractItemView* view : impl.dialog->findChildren<QAbstractItemView*>()) {
    if (view->selectionModel() != nullptr)
      view->clearSelection();
  }
  QLineEdit* nameBox = NameBox(impl.dialog);
  if (nameBox != nullptr)
    nameBox->setText(impl.mode == B_SAVE_PANEL ? QString::fromStdString(impl.savedName)
                                               : QString());
  // Shown again before the focus left it, the name box is told of no change.
  if (nameBox != nullptr && nameBox->hasFocus())
    StartCompleting(impl);
}

QFileDialog::FileMode FileModeFor(file_panel_mode mode, uint32 nodeFlavors, bool multiple)
{
  if (mode == B_SAVE_PANEL)
    return QFileDialog::AnyFile;
  if (nodeFlavors == B_DIRECTORY_NODE)
    return QFileDialog::Directory;
  return multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile;
}

// Builds the panel's dialog the first time it is needed; null once the panel
// is deleted. Main thread.
QFileDialog* Dialog(const std::shared_ptr<Impl>& impl)
{
  if (impl->dialog != nullptr || impl->deleted)
    return impl->dialog;
  auto* dialog = new QFileDialog(nullptr, impl->mode == B_OPEN_PANEL ? "Open" : "Save",
                                 QString::fromStdString(impl->startDirectory));
  // The toolkit's own dialog stays non-modal on every desktop, and the
  // window behind it keeps its keys. It still asks before overwriting.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setWindowModality(impl->modal ? Qt::ApplicationModal : Qt::NonModal);
  dialog->setAcceptMode(impl->mode == B_OPEN_PANEL ? QFileDialog::AcceptOpen
                                                   : QFileDialog::AcceptSave);
  dialog->setFileMode(FileModeFor(impl->mode, impl->nodeFlavors, impl->allowMultipleSelection));
  if (impl->hasPendingDirectory)
    dialog->setDirectory(QString::fromStdString(impl->pendingDirectory));
  impl->dialog = dialog;
  CompleteWhileFocused(impl);
  if (impl->mode == B_OPEN_PANEL)
    ConnectOpen(impl);
  else
    ConnectSave(impl);
  return dialog;
}

// Resolved now, as the dialog built at once would have resolved it.
std::string AbsoluteDirectory(const QString& path)
{
  return (path.isEmpty() ? path : QDir::current().absoluteFilePath(path)).toStdString();
}

}  // namespace

BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* directory,
                       uint32 nodeFlavors, bool allowMultipleSelection, BMessage* message,
                       BRefFilter*, bool modal, bool hideWhenDone)
  : fImpl(std::make_shared<Impl>())
{
  fImpl->mode = mode;
  fImpl->nodeFlavors = nodeFlavors;
  fImpl->allowMultipleSelection = allowMultipleSelection;
  fImpl->modal = modal;
  fImpl->hideWhenDone = hideWhenDone;
  if (target != nullptr)
    fImpl->target = *target;
  else if (be_app != nullptr)
    fImpl->target = BMessenger(be_app);
  fImpl->message.reset(
      message != nullptr ? message
                         : new BMessage(mode == B_OPEN_PANEL ? B_REFS_RECEIVED : B_SAVE_REQUESTED));
  fImpl->startDirectory = directory != nullptr
                              ? AbsoluteDirectory(QString::fromUtf8(directory->Path()))
                              : QDir::currentPath().toStdString();
  const std::lock_guard guard(Impl::registryMutex);
  Impl::registry.push_back(fImpl);
}

BFilePanel::~BFilePanel()
{
  {
    const std::lock_guard guard(Impl::registryMutex);
    auto& registry = Impl::registry;
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [this](const std::weak_ptr<Impl>& weak) {
                                    return weak.expired() || weak.lock() == fImpl;
                                  }),
                   registry.end());
  }
  const std::shared_ptr<Impl> impl = fImpl;
  GuiThread::Call([impl] {
    // A name box losing the focus as it is destroyed must not reach the
    // focus watch, which would find it half gone.
    if (impl->dialog != nullptr)
      QObject::disconnect(qApp, nullptr, impl->dialog, nullptr);
    delete impl->dialog;
    impl->dialog = nullptr;
    impl->deleted = true;
  });
}

void BFilePanel::Show()
{
  const std::shared_ptr<Impl> impl = fImpl;
  GuiThread::Post([impl] {
    QFileDialog* dialog = Dialog(impl);
    if (dialog == nullptr)
      return;
    if (!dialog->isVisible())
      ResetChoice(*impl);
    dialog->show();
    RaiseWindow(dialog);
  });
}

void BFilePanel::Hide()
{
  const std::shared_ptr<Impl> impl = fImpl;
  GuiThread::Post([impl] {
    if (impl->dialog == nullptr)
      return;
    impl->dialog->hide();
    StopCompleting(NameBox(impl->dialog));
  });
}

bool BFilePanel::IsShowing() const
{
  bool showing = false;
  const std::shared_ptr<Impl> impl = fImpl;
  GuiThread::Call(
      [impl, &showing] { showing = impl->dialog != nullptr && impl->dialog->isVisible(); });
  return showing;
}

void BFilePanel::SetMessage(BMessage* message)
{
  const std::lock_guard guard(fImpl->mutex);
  fImpl->message = std::make_unique<BMessage>(
      message != nullptr
          ? *message
          : BMessage(fImpl->mode == B_OPEN_PANEL ? B_REFS_RECEIVED : B_SAVE_REQUESTED));
}

void BFilePanel::SetPanelDirectory(const char* path)
{
  if (path == nullptr)
    return;
  const std::shared_ptr<Impl> impl = fImpl;
  const QString directory = QString::fromUtf8(path);
  GuiThread::Post([impl, directory] {
    if (impl->dialog != nullptr) {
      impl->dialog->setDirectory(directory);
      return;
    }
    impl->pendingDirectory = AbsoluteDirectory(directory);
    impl->hasPendingDirectory = true;
  });
}

void BFilePanel::SetPanelDirectory(const entry_ref* directory)
{
  if (directory != nullptr)
    SetPanelDirectory(directory->Path());
}

void BFilePanel::GetPanelDirectory(entry_ref* directory) const
{
  if (directory == nullptr)
    return;
  QString path;
  const std::shared_ptr<Impl> impl = fImpl;
  GuiThread::Call([impl, &path] {
    if (QFileDialog* dialog = Dialog(impl))
      path = dialog->directory().absolutePath();
  });
  *directory = entry_ref(path.toUtf8().constData());
}

file_panel_mode BFilePanel::PanelMode() const { return fImpl->mode; }
