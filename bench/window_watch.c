/* window_watch: starts a program under the X server of $DISPLAY and prints
 * how long it took, in seconds from just before its exec, until its first
 * top-level window was mapped and until that window showed painted pixels:
 *
 *   window_watch PROGRAM [ARG...]   ->   "0.123 0.131 0.095"
 *
 * The program is then ended (SIGTERM); the third figure is the CPU time
 * (user + system) it used in all, which a busy machine disturbs less than
 * the wall times. "Painted" is the first time one of a
 * few sample pixels of the window differs from the black of the root window
 * (Xvfb -br): the program flushes its whole window at once, so any pixel
 * tells. Used by bench/startup_bench.sh; needs only libxcb. */
#define _DEFAULT_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static pid_t child = 0;

static int fail(const char* what) {
    fprintf(stderr, "window_watch: %s\n", what);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    return 1;
}

/* Whether any of a few pixels inside the window is not black. */
static int painted(xcb_connection_t* c, xcb_window_t w, uint16_t width, uint16_t height) {
    static const double spots[][2] = {{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.75}, {0.25, 0.75}, {0.75, 0.25}, {0.5, 0.05}};
    for (size_t i = 0; i < sizeof spots / sizeof spots[0]; ++i) {
        const int16_t x = (int16_t)(spots[i][0] * width), y = (int16_t)(spots[i][1] * height);
        xcb_get_image_reply_t* r =
            xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, x, y, 1, 1, 0xffffffffu), NULL);
        if (!r) return -1;
        const uint8_t* d = xcb_get_image_data(r);
        const int len = xcb_get_image_data_length(r);
        int lit = 0;
        for (int k = 0; k < len && k < 3; ++k) lit |= d[k];
        free(r);
        if (lit) return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: window_watch PROGRAM [ARG...]");
    int screenNum = 0;
    xcb_connection_t* c = xcb_connect(NULL, &screenNum);
    if (xcb_connection_has_error(c)) return fail("cannot open the display");
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNum; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    /* A round trip: the selection is in force before the program starts. */
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));

    const double start = now();
    child = fork();
    if (child < 0) return fail("fork failed");
    if (child == 0) {
        execvp(argv[1], argv + 1);
        perror("window_watch: exec");
        _exit(127);
    }

    const int fd = xcb_get_file_descriptor(c);
    xcb_window_t shown = XCB_NONE;
    double mapped = 0;
    while (shown == XCB_NONE) {
        xcb_generic_event_t* e;
        while ((e = xcb_poll_for_event(c)) != NULL) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_map_notify_event_t* m = (const xcb_map_notify_event_t*)e;
                if (m->event == root && !m->override_redirect && shown == XCB_NONE) {
                    shown = m->window;
                    mapped = now();
                }
            }
            free(e);
        }
        if (xcb_connection_has_error(c)) return fail("display connection lost");
        if (shown != XCB_NONE) break;
        if (waitpid(child, NULL, WNOHANG) == child) {
            child = 0;
            return fail("the program ended before showing a window");
        }
        if (now() - start > 60) return fail("no window within 60 s");
        fd_set in;
        FD_ZERO(&in);
        FD_SET(fd, &in);
        struct timeval tv = {0, 20000};
        select(fd + 1, &in, NULL, NULL, &tv);
    }

    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, shown), NULL);
    if (!g) return fail("the window went away");
    const uint16_t width = g->width, height = g->height;
    free(g);
    double drawn = 0;
    for (;;) {
        const int p = painted(c, shown, width, height);
        if (p < 0) return fail("the window went away");
        if (p) {
            drawn = now();
            break;
        }
        if (now() - start > 60) return fail("no painting within 60 s");
        const struct timespec pause = {0, 500000};
        nanosleep(&pause, NULL);
    }
    kill(child, SIGTERM);
    struct rusage use;
    if (wait4(child, NULL, 0, &use) != child) return fail("the program could not be waited for");
    const double cpu = (double)use.ru_utime.tv_sec + (double)use.ru_utime.tv_usec / 1e6 + (double)use.ru_stime.tv_sec +
                       (double)use.ru_stime.tv_usec / 1e6;
    printf("%.4f %.4f %.4f\n", mapped - start, drawn - start, cpu);
    xcb_disconnect(c);
    return 0;
}
