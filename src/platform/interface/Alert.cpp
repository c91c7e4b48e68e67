/*
 * Shows an alert box on the main thread while the calling thread waits for its answer. Go() copies
 * the alert's content into a shared record, OpenBox() builds the box from it and enters the record
 * in AlertRegistry, and the box's finished signal reports the button index there, which ends the
 * wait. The record is shared because the box's handler and the waiting thread both hold on to it.
 */
#include "Alert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include <GuiThread.h>

#include "RaiseWindow.h"

#include "AlertRegistry.h"

namespace {

QMessageBox::Icon IconFor(alert_type type)
{
  switch (type) {
    case B_INFO_ALERT:
    case B_IDEA_ALERT:
      return QMessageBox::Information;
    case B_WARNING_ALERT:
      return QMessageBox::Warning;
    case B_STOP_ALERT:
      return QMessageBox::Critical;
    default:
      return QMessageBox::NoIcon;
  }
}

// Builds and shows the box; main thread.
void OpenBox(const std::shared_ptr<AlertRegistry::OpenAlert>& alert, button_width width)
{
  const AlertContent& info = alert->content;
  auto* box = new QMessageBox(IconFor(info.type), QString::fromUtf8(info.title.c_str()),
                              QString::fromUtf8(info.text.c_str()), QMessageBox::NoButton);
  // Not modal: the application's windows keep their input while the alert
  // waits, as the platform's alerts do.
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  std::vector<QAbstractButton*> buttons;
  for (const std::string& label : info.buttons)
    buttons.push_back(box->addButton(QString::fromUtf8(label.c_str()), QMessageBox::AcceptRole));
  if (width == B_WIDTH_FROM_WIDEST) {
    int widest = 0;
    for (const QAbstractButton* button : buttons)
      widest = std::max(widest, button->sizeHint().width());
    for (QAbstractButton* button : buttons)
      button->setMinimumWidth(widest);
  }
  if (!buttons.empty()) {
    box->setDefaultButton(static_cast<QPushButton*>(buttons.back()));
    box->setEscapeButton(buttons.back());
  }
  QObject::connect(box, &QDialog::finished, box, [alert, box, buttons] {
    // Starting from the last button makes a box dismissed without a click count as that one: with
    // three buttons the result is 2. Without buttons it is -1.
    int32 result = static_cast<int32>(buttons.size()) - 1;
    for (size_t index = 0; index < buttons.size(); ++index) {
      if (buttons[index] == box->clickedButton())
        result = static_cast<int32>(index);
    }
    AlertRegistry::Get().Closed(alert, result);
  });
  alert->box = box;
  alert->buttons = buttons;
  // Entered before the box is shown: were Closed() to run first, the record would be added
  // afterwards and stay listed as open.
  AlertRegistry::Get().Opened(alert);
  box->show();
  RaiseWindow(box);
}

}  // namespace

BAlert::BAlert(const char* title, const char* text, const char* button1, const char* button2,
               const char* button3, button_width width, alert_type type)
  : fTitle(title != nullptr ? title : ""),
    fText(text != nullptr ? text : ""),
    fWidth(width),
    fType(type)
{
  // The first null ends the list, so a button3 given after a null button2 is dropped.
  for (const char* label : {button1, button2, button3}) {
    if (label == nullptr)
      break;
    fButtons.emplace_back(label);
  }
}

BAlert::~BAlert() = default;

int32 BAlert::Go()
{
  auto alert = std::make_shared<AlertRegistry::OpenAlert>();
  alert->content = AlertContent{fTitle, fText, fType, fButtons};
  const button_width width = fWidth;
  GuiThread::Call([alert, width] { OpenBox(alert, width); });
  int32 result = -1;
  AlertRegistry& registry = AlertRegistry::Get();
  if (GuiThread::IsCurrent()) {
    // On the main thread the toolkit's events must go on meanwhile, or
    // nothing could press the button.
    GuiThread::PumpUntil([&] { return registry.IsClosed(alert); });
    // The record is already done here, so this only reads the result under the lock.
    result = registry.WaitClosed(alert);
  } else {
    result = registry.WaitClosed(alert);
  }
  AlertRegistry::NoteReturnOnThisThread();
  // No member may be used from here on, so the result is kept in a local.
  delete this;
  return result;
}
