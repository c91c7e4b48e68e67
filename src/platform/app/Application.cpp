#include "Application.h"

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <cstdint>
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

// Where padthump_application_icon (CMake) puts the program's icon: its
// width and height, then its rows of ARGB pixels, each a little-endian
// 32-bit number.
const char* const kIconResource = ":/application/icon.argb";

uint32_t WordAt(const QByteArray& bytes, qsizetype at)
{
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i)
    word = (word << 8) | static_cast<unsigned char>(bytes[at + i]);
  return word;
}

// A null icon when the executable carries none, or a damaged one.
QIcon ApplicationIcon()
{
  const QResource resource(kIconResource);
  if (!resource.isValid())
    return {};
  const QByteArray bytes = resource.uncompressedData();
  constexpr qsizetype kHeader = 8;
  if (bytes.size() < kHeader)
    return {};
  const uint32_t width = WordAt(bytes, 0), height = WordAt(bytes, 4);
  if (width == 0 || height == 0 || width > 1024 || height > 1024 ||
      bytes.size() != kHeader + qsizetype(width) * height * 4)
    return {};
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
  for (uint32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (uint32_t x = 0; x < width; ++x)
      row[x] = WordAt(bytes, kHeader + (qsizetype(y) * width + x) * 4);
  }
  return QIcon(QPixmap::fromImage(image));
}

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
  // On X the windows read their keys themselves, and raise these only
  // where they cannot.
  if (ToolkitReadsKeys())
    RaiseToolkitThreads();
  // Every window's icon, which the toolkit hands to X as _NET_WM_ICON.
  if (const QIcon icon = ApplicationIcon(); !icon.isNull())
    QApplication::setWindowIcon(icon);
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
