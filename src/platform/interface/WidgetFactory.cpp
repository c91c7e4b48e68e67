#include "WidgetFactory.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVariant>

#include "ViewImpl.h"
#include "WindowWidget.h"

namespace {

constexpr char kViewProperty[] = "padthump_view";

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
