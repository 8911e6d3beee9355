/* Asks the window of the given name to close, as a window manager's close button does:
 * a WM_DELETE_WINDOW message. Built and used by window_keyboard.sh.
 * Usage: close_window NAME (DISPLAY from the environment) */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static Window find(Display* display, Window window, const char* name) {
  char* found = NULL;
  if (XFetchName(display, window, &found) && found != NULL) {
    const int match = strcmp(found, name) == 0;
    XFree(found);
    if (match) return window;
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  Window result = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && result == 0; ++i)
      result = find(display, children[i], name);
    if (children != NULL) XFree(children);
  }
  return result;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "close_window: cannot open the display\n");
    return 1;
  }
  const Window window = find(display, DefaultRootWindow(display), argv[1]);
  if (window == 0) {
    fprintf(stderr, "close_window: no window named %s\n", argv[1]);
    return 1;
  }
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return 0;
}
