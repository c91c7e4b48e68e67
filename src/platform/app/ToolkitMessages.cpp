#include "ToolkitMessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

namespace {

// A fatal message rarely says why by itself ("no Qt platform plugin could
// be initialized"); the warnings just before it do ("could not connect to
// display"), so the last few are kept to be shown with it.
constexpr size_t kKeptMessages = 8;

std::mutex gKeptLock;
std::deque<std::string> gKept;

void FatalOnly(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
  std::string line;
  if (context.category != nullptr && std::string(context.category) != "default")
    line = std::string(context.category) + ": ";
  line += message.toLocal8Bit().constData();

  const std::lock_guard<std::mutex> guard(gKeptLock);
  if (type != QtFatalMsg) {
    gKept.push_back(std::move(line));
    if (gKept.size() > kKeptMessages)
      gKept.pop_front();
    return;
  }
  for (const std::string& kept : gKept)
    std::fprintf(stderr, "%s\n", kept.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

void QuietToolkitMessages()
{
  if (std::getenv("QT_LOGGING_RULES") == nullptr)
    qInstallMessageHandler(FatalOnly);
}
