/* The watch of the launcher's start benchmark (a Linux program on the test display): starts a
 * command, finds the X window whose name is the title given, and reads the screen under it every
 * few milliseconds until something is drawn there; prints how long the window and the picture took
 * after the start (the window: when it was first found), then ends the command. The screen is read from the root window, which holds what
 * every renderer (GDI, OpenGL) put on it.
 *
 * Drawn: at least 5 % of the window's inner pixels (8 pixels in from the sides and the bottom, 40
 * from the top, so that a frame the system draws does not count) are brighter than the near-black
 * (at most 12 in each channel)
 * a window shows before its first frame.
 *
 *   first_picture <timeout ms> <window title> <command> [arguments...]
 * Prints "window <ms> picture <ms>" (-1 for what did not happen in time); exit code 0 when a
 * picture was seen. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* The first viewable window below `w` named `title`. */
static Window FindNamed(Display* d, Window w, const char* title) {
  char* name = NULL;
  XWindowAttributes a;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width >= 64 && a.height >= 64)
      return w;
  }
  Window root, parent, *children = NULL, found = 0;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = FindNamed(d, children[i], title);
  if (children) XFree(children);
  return found;
}

static int IgnoreErrors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

/* 1 drawn, 0 not yet, -1 the window is gone or hidden (a renderer may make the window anew). */
static int Drawn(Display* d, Window w) {
  XWindowAttributes a;
  Window child;
  int x, y;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return -1;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return 0;
  int x0 = x + 8, y0 = y + 40, x1 = x + a.width - 8, y1 = y + a.height - 8;
  int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > sw) x1 = sw;
  if (y1 > sh) y1 = sh;
  if (x1 <= x0 || y1 <= y0) return 0;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!image) return 0;
  long bright = 0, count = (long)(x1 - x0) * (y1 - y0);
  for (int j = 0; j < y1 - y0; ++j) {
    for (int i = 0; i < x1 - x0; ++i) {
      unsigned long p = XGetPixel(image, i, j);
      if ((p & 0xFF) > 12 || ((p >> 8) & 0xFF) > 12 || ((p >> 16) & 0xFF) > 12) ++bright;
    }
  }
  XDestroyImage(image);
  return bright * 20 >= count;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: first_picture <timeout ms> <window title> <command> [arguments...]\n");
    return 2;
  }
  const double timeout = atof(argv[1]);
  const char* title = argv[2];
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "first_picture: no display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  const double start = NowMs();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  double windowAt = -1, pictureAt = -1;
  Window w = 0;
  int status = 0;
  while (NowMs() - start < timeout && waitpid(pid, &status, WNOHANG) == 0) {
    if (!w) {
      w = FindNamed(d, DefaultRootWindow(d), title);
      if (w) windowAt = NowMs() - start;
    }
    int drawn = w ? Drawn(d, w) : 0;
    if (drawn < 0) w = 0;
    if (drawn > 0) {
      pictureAt = NowMs() - start;
      break;
    }
    usleep(5000);
  }
  printf("window %.0f picture %.0f\n", windowAt, pictureAt);
  fflush(stdout);
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  XCloseDisplay(d);
  return pictureAt >= 0 ? 0 : 1;
}
