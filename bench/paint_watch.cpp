// Starts a program on the X display of $DISPLAY and watches the screen until
// its text shows: prints, in seconds from the program's exec, when the first
// window was mapped and when at least <pixels> pixels of the launcher's text
// colour (#ecebe6, each channel within 24), and no more than a tenth of the
// screen, were on screen. Ends the program
// and the processes it started with SIGTERM afterwards. Exit status 1 when nothing showed within 60 s.
//
//     paint_watch <pixels> <program> [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while the screen is read: an error about one that has
// gone is no reason to stop.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool any_window_mapped(Display* dpy, Window root) {
  Window r = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, root, &r, &parent, &children, &n)) return false;
  bool mapped = false;
  for (unsigned int i = 0; i < n && !mapped; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width > 100) mapped = true;
  }
  if (children) XFree(children);
  return mapped;
}

long text_pixels(Display* dpy, Window root, int width, int height) {
  XImage* img = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
  if (!img) return 0;
  long count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      const int r = static_cast<int>((p >> 16) & 0xff);
      const int g = static_cast<int>((p >> 8) & 0xff);
      const int b = static_cast<int>(p & 0xff);
      if (std::abs(r - 0xec) <= 24 && std::abs(g - 0xeb) <= 24 && std::abs(b - 0xe6) <= 24) ++count;
    }
  }
  XDestroyImage(img);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: paint_watch <pixels> <program> [args...]\n");
    return 2;
  }
  const long wanted = std::atol(argv[1]);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "paint_watch: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_error);
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const int width = DisplayWidth(dpy, screen);
  const int height = DisplayHeight(dpy, screen);

  const auto start = Clock::now();
  // The program and its helper processes in a group of their own, ended
  // together; their output goes nowhere, so no helper holds ours open.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[2], &files, &attr, argv + 2, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    std::fprintf(stderr, "paint_watch: cannot start %s\n", argv[2]);
    return 2;
  }
  const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  double window_at = -1;
  double text_at = -1;
  while (since() < 60 && text_at < 0) {
    if (window_at < 0 && any_window_mapped(dpy, root)) window_at = since();
    if (window_at >= 0) {
      const double t = since();  // the screen as it was when the capture began
      // A window that has not painted yet shows the toolkit's light theme
      // background, which is close to the text colour everywhere: text is a
      // small part of the screen.
      const long text = text_pixels(dpy, root, width, height);
      if (text >= wanted && text <= static_cast<long>(width) * height / 10) text_at = t;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(dpy);
  std::printf("window %.3f text %.3f\n", window_at, text_at);
  return text_at < 0 ? 1 : 0;
}
