// The yardsticks for the program's start-up, started the same way: a Qt
// window with nothing in it, or with "--widgets" one with what the
// program's window holds (a menu bar with its two menus and ten buttons in
// the keypad's places). It ends when its window is closed.

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>

#include <cstring>

namespace {

void AddWidgets(QWidget* window)
{
  // Owned by the window, as the program's are.
  auto* menus = new QMenuBar(window);
  QMenu* drumset = menus->addMenu("Drumset");
  drumset->addAction("Load");
  drumset->addAction("Save");
  menus->addMenu("Help")->addAction("About");
  const int top = menus->sizeHint().height() + 5;
  const char* const labels[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3"};
  for (int i = 0; i < 9; ++i) {
    auto* button = new QPushButton(labels[i], window);
    button->setGeometry(5 + 45 * (i % 3), top + 45 * (i / 3), 40, 40);
  }
  auto* zero = new QPushButton("0", window);
  zero->setGeometry(5, top + 135, 130, 40);
}

}  // namespace

int main(int argc, char** argv)
{
  const bool widgets = argc > 1 && std::strcmp(argv[1], "--widgets") == 0;
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(widgets ? "Widgets window" : "Bare window");
  if (widgets) {
    window.setFixedSize(145, 205);
    AddWidgets(&window);
  } else {
    window.resize(320, 240);
  }
  window.show();
  return app.exec();
}
