// The yardstick for the program's start-up: a Qt window with nothing in it,
// started the same way. It ends when its window is closed.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare window");
  window.resize(320, 240);
  window.show();
  return app.exec();
}
