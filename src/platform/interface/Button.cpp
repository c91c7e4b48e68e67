#include "Button.h"

#include <QPushButton>

#include <GuiThread.h>
#include <Message.h>

#include "ViewImpl.h"
#include "Window.h"
#include "KitAccess.h"

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
  : BView(frame, name, resizingMode, flags, kButtonWidget),
    fLabel(label != nullptr ? label : ""),
    fMessage(message)
{
  auto* button = static_cast<QPushButton*>(KitAccess::ViewOf(*this).widget);
  const QString text = QString::fromUtf8(fLabel.c_str());
  GuiThread::Call([this, button, text] {
    button->setText(text);
    // With no target of its own the button talks to its window. The
    // message never changes after construction, so reading it here, on the
    // main thread, is safe.
    QObject::connect(button, &QPushButton::clicked, button, [this] {
      BWindow* window = Window();
      if (window != nullptr && fMessage != nullptr)
        window->PostMessage(fMessage.get());
    });
  });
}

BButton::~BButton() = default;

uint32 BButton::Command() const { return fMessage != nullptr ? fMessage->what : 0; }
