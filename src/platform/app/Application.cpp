#include "Application.h"

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>

#include <cstring>
#include <string>

#include "ExecutablePath.h"
#include "GuiThread.h"
#include "LooperRegistry.h"
#include "Roster.h"
#include "ToolkitMessages.h"
#include "ToolkitThreads.h"
#include "ToolkitWindowNames.h"

BApplication* be_app = nullptr;

namespace {

// Where padthump_application_icon (CMake) puts the program's icon.
const char* const kIconResource = ":/application/icon.png";

}  // namespace

struct BApplication::AppImpl {
  std::string signature;
  std::string argument0;
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
  // Declared first: it watches the toolkit's events to the toolkit's end.
  ToolkitWindowNames toolkitWindowNames;
  std::unique_ptr<QApplication> toolkit;
  QEventLoop* runLoop = nullptr;
  bool quitting = false;
  bool ran = false;
  bool toolkitThreadsRaised = false;
};

BApplication::BApplication(const char* signature)
  : BLooper(signature), fAppImpl(std::make_unique<AppImpl>())
{
  fAppImpl->signature = signature != nullptr ? signature : "";
  fAppImpl->argument0 = ExecutablePath();
  if (fAppImpl->argument0.empty())
    fAppImpl->argument0 = "application";
  fAppImpl->argv[0] = fAppImpl->argument0.data();
  QuietToolkitMessages();
  fAppImpl->toolkit = std::make_unique<QApplication>(fAppImpl->argc, fAppImpl->argv);
  fAppImpl->toolkitThreadsRaised = RaiseToolkitThreads();
  // Every window's icon, which the toolkit hands to X as _NET_WM_ICON.
  if (QFile::exists(kIconResource))
    QApplication::setWindowIcon(QIcon(kIconResource));
  // Windows closing never end the application; only B_QUIT_REQUESTED does.
  QApplication::setQuitOnLastWindowClosed(false);
  fAppImpl->toolkit->installEventFilter(&fAppImpl->toolkitWindowNames);
  GuiThread::Start();
  AdoptCallingThread();
  be_app = this;
}

BApplication::~BApplication()
{
  if (!fAppImpl->ran)
    LooperRegistry::Get().EndAll(this);
  GuiThread::Stop();
  // Widgets closed in the last moments (alerts dismissed while the loopers
  // ended) are deleted by events that no loop would run any more.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  fAppImpl->toolkit.reset();
  if (be_app == this)
    be_app = nullptr;
}

thread_id BApplication::Run()
{
  fAppImpl->ran = true;
  AdoptCallingThread();
  // The X reader may not have named itself when the toolkit came up.
  if (!fAppImpl->toolkitThreadsRaised)
    fAppImpl->toolkitThreadsRaised = RaiseToolkitThreads();
  DispatchPending();
  if (!fAppImpl->quitting) {
    QEventLoop loop;
    fAppImpl->runLoop = &loop;
    loop.exec();
    fAppImpl->runLoop = nullptr;
  }
  DispatchPending();
  LooperRegistry::Get().EndAll(this);
  return Thread();
}

void BApplication::Quit()
{
  if (!GuiThread::IsCurrent()) {
    GuiThread::Later([this] { Quit(); });
    return;
  }
  fAppImpl->quitting = true;
  if (fAppImpl->runLoop != nullptr)
    fAppImpl->runLoop->exit();
}

void BApplication::WakeUp()
{
  // Always queued: the poster may be the main thread itself, inside the
  // handling of another message.
  GuiThread::Later([this] { DispatchPending(); });
}

status_t BApplication::GetAppInfo(app_info* info) const
{
  if (info == nullptr)
    return B_BAD_VALUE;
  *info = app_info();
  info->thread = Thread();
  info->team = static_cast<int32>(::getpid());
  info->ref = entry_ref(ExecutablePath().c_str());
  std::strncpy(info->signature, fAppImpl->signature.c_str(), sizeof(info->signature) - 1);
  return info->ref.IsSet() ? B_OK : B_ENTRY_NOT_FOUND;
}
