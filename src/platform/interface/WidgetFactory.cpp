#include "WidgetFactory.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVariant>

#include "KeyReader.h"
#include "ViewImpl.h"
#include "WindowWidget.h"

namespace {

constexpr char kViewProperty[] = "padthump_view";

// Tells the key readers when a menu's popup opens or closes: until its
// keyboard grab is in place, or when it cannot have one, the server sends
// the keys meant for the menu to the window too.
class PopupWatch : public QObject {
protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Show)
      KeyReader::SetPopupOpen(true);
    else if (event->type() == QEvent::Hide) {
      const QWidget* popup = QApplication::activePopupWidget();
      KeyReader::SetPopupOpen(popup != nullptr && popup != watched);
    }
    return false;
  }
};

}  // namespace

QWidget* WidgetFactory::Make(int32 kind, BView* view)
{
  QWidget* widget = nullptr;
  switch (kind) {
    case kWindowWidget:
      widget = new WindowWidget();
      break;
    case kButtonWidget:
      widget = new QPushButton();
      break;
    case kMenuWidget:
      widget = new QMenu();
      static PopupWatch watch;
      widget->installEventFilter(&watch);
      break;
    case kMenuBarWidget:
      widget = new QMenuBar();
      break;
    default:
      widget = new QWidget();
      break;
  }
  widget->setProperty(kViewProperty, QVariant::fromValue(reinterpret_cast<quintptr>(view)));
  widget->setObjectName(QString::fromUtf8(view->Name()));
  widget->setFocusPolicy((view->Flags() & B_NAVIGABLE) != 0 ? Qt::StrongFocus : Qt::NoFocus);
  return widget;
}

BView* ViewForWidget(const QWidget* widget)
{
  if (widget == nullptr)
    return nullptr;
  return reinterpret_cast<BView*>(widget->property(kViewProperty).value<quintptr>());
}
