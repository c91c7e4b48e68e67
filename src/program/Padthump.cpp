#include "Padthump.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <Message.h>
#include <OS.h>

#include "Commands.h"
#include "PadthumpWindow.h"

namespace {

const char* const kSignature = "application/x-vnd.Quillbyte-Padthump";

// The path as the open panel would give it: absolute, but otherwise as the
// user wrote it.
std::string AbsoluteArgument(const std::string& argument)
{
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
  return error ? argument : absolute.string();
}

// The drumset files named on the command line, as a desktop's "Open with"
// names them. The program has no options: an argument that looks like one is
// said to be ignored rather than opened as a file.
std::vector<std::string> SetFileArguments(int argc, char** argv)
{
  std::vector<std::string> files;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument.starts_with('-'))
      std::fprintf(stderr, "padthump: ignoring \"%s\": there are no options, only drumset files\n",
                   argument.c_str());
    else
      files.push_back(AbsoluteArgument(argument));
  }
  return files;
}

}  // namespace

PadthumpApp::PadthumpApp(const std::vector<std::string>& setFiles) : BApplication(kSignature)
{
  const BRect frame(100, 80, 245, 285);
  // Shown, the window belongs to the platform, which destroys it on close.
  PadthumpWindow* window = new PadthumpWindow(frame);
  // Queued before the window shows, so they come before anything the user
  // does in it.
  for (const std::string& file : setFiles) {
    BMessage load(LOAD_SET_FILE);
    load.AddString("path", file.c_str());
    window->PostMessage(&load);
  }
  window->Show();
  // A key press has one period of the output to reach its player, so the
  // window's thread runs ahead of ordinary ones where the system lets it;
  // it handles each message quickly.
  set_thread_priority(window->Thread(), B_REAL_TIME_DISPLAY_PRIORITY);
}

PadthumpApp::~PadthumpApp() = default;

int main(int argc, char** argv)
{
  PadthumpApp app(SetFileArguments(argc, argv));
  app.Run();
  return 0;
}
