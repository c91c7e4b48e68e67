#include "ToolkitMessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

void FatalOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
  if (type != QtFatalMsg)
    return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

void QuietToolkitMessages()
{
  if (std::getenv("QT_LOGGING_RULES") == nullptr)
    qInstallMessageHandler(FatalOnly);
}
