#pragma once
// The window bus: top-level windows and registered window messages shared by the suite's
// applications of one user.
//
// Wire format (other applications of the suite speak it):
//  - Every window lives in the folder <runtime>/windows/ (mode 0700), where <runtime> is
//    $XDG_RUNTIME_DIR or, without it, the private temporary folder. Its handle H is a positive
//    32-bit number, and it owns two entries there:
//      H.info  a UTF-8 text of "key=value" lines, replaced whole by rename on every change:
//                pid=<owner process id, decimal>
//                start=<the owner's start time: field 22 of /proc/<pid>/stat, decimal>
//                class=<class name>
//                title=<title; "\\" stands for a backslash and "\n" for a line feed>
//                enabled=<0|1>
//                visible=<0|1>
//      H.sock  a Unix-domain stream socket on which the window takes messages.
//  - A message is one connection to H.sock carrying one line,
//      "POST <message name> <wParam> <lParam>\n"  or  "SEND <message name> <wParam> <lParam>\n",
//    with wParam unsigned and lParam signed, both decimal. A registered message is named on the
//    wire by the name it was registered with. The window answers one line and closes:
//      "OK\n" when it queued a POST (it answers at once and handles its queue in order),
//      "OK <result>\n" with the signed decimal result of a SEND, or "NO\n" when it refuses the
//      message (a malformed line, or a full queue). A message whose name the window's process
//      never registered is one it cannot handle: taken ("OK", "OK 0") and dropped.
//  - A window only takes connections from processes of its own user, and gives a client two
//    seconds to send its line.
//  - An entry whose owner process is gone, or whose process id now names a process started at
//    another time, is dead: readers ignore it and remove it. An entry without a start time is
//    judged by its process id alone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using WindowHandle = std::uint32_t;  // 0 is no window
using MessageId = std::uint32_t;     // 0 is no message

// The process's number for a message name; the same name gives the same number.
MessageId RegisterWindowMessage(const std::string& name);
// The number of a name registered in this process; 0 when it is not (nothing is registered).
MessageId FindWindowMessage(const std::string& name);
std::string MessageName(MessageId message);

class BusWindow {
 public:
  // Handles one message and returns its result (a posted message's result is dropped).
  using Handler = std::function<std::int64_t(MessageId, std::uint64_t wParam, std::int64_t lParam)>;

  // A visible, enabled window; nullptr when the bus cannot be reached. The handler runs on the
  // window's own thread, one message at a time: posted messages in the order they came, a sent
  // message before the posted ones still waiting. It gets only messages registered in this
  // process before they arrive.
  static std::unique_ptr<BusWindow> Create(const std::string& title, const std::string& className,
                                           Handler handler);
  // Destroys the window: it leaves the bus and a message being handled is finished before this
  // returns; messages still queued are dropped.
  ~BusWindow();
  BusWindow(const BusWindow&) = delete;
  BusWindow& operator=(const BusWindow&) = delete;

  WindowHandle handle() const { return handle_; }
  void SetTitle(const std::string& title);
  void SetVisible(bool visible);
  void SetEnabled(bool enabled);

 private:
  struct State;
  BusWindow(WindowHandle handle, std::unique_ptr<State> state);
  void Publish();

  WindowHandle handle_;
  std::unique_ptr<State> state_;
};

// Delivers without waiting for the handling; true when the window took the message, false when it
// refused it (its queue is full), is gone, or did not answer within two seconds.
bool PostMessage(WindowHandle window, MessageId message, std::uint64_t wParam, std::int64_t lParam);
// Waits for the window's answer, the whole exchange at most timeout; 0 when there is none.
std::int64_t SendMessage(WindowHandle window, MessageId message, std::uint64_t wParam,
                         std::int64_t lParam,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Posts to every live window; true when at least one took it.
bool BroadcastMessage(MessageId message, std::uint64_t wParam, std::int64_t lParam);

struct WindowInfo {
  unsigned pid = 0;  // the owner process
  std::string className;
  std::string title;
  bool enabled = true;
  bool visible = true;
};

struct WindowEntry {
  WindowHandle handle = 0;
  WindowInfo info;  // as read while listing
};

// Live windows in ascending handle order, each read once.
std::vector<WindowEntry> EnumWindows();
bool IsWindow(WindowHandle window);
std::string WindowTitle(WindowHandle window);
std::string WindowClass(WindowHandle window);
bool IsWindowEnabled(WindowHandle window);
bool IsWindowVisible(WindowHandle window);
unsigned WindowProcessId(WindowHandle window);  // 0 when the window is gone
// Waits until the process owns a window on the bus, at most timeout; true when it does.
bool WaitForWindowOfProcess(unsigned pid, std::chrono::milliseconds timeout);

}  // namespace platform
