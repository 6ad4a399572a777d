/* benchrun: starts one player, measures it, prints one line of figures.
 *
 *   benchrun SECONDS -- command args...
 *
 * Time to the first picture: from just before the player process is started
 * to the first moment a grid of points over the top-left 1280x720 of the X
 * screen ($DISPLAY, black root) shows a non-black pixel.
 * CPU: user + system time of the player (all its threads) from 1 s after the
 * first picture over SECONDS of wall time, scaled to 20 s. When
 * BENCH_XSERVER_PID names the X server's process, its CPU time over the same
 * window is measured too (the X server composes what the player sends it).
 * Peak memory: the player's maximum resident set (wait4).
 * The player is expected to end by itself; it is stopped (SIGTERM, then
 * SIGKILL) 15 s after the measurement.
 * SECONDS 0 (the zap benchmark): no CPU figure, the player is stopped as soon
 * as its first picture is seen (or after 30 s without one).
 *
 * Output: ttfp_ms=<ms> cpu20=<s> xcpu20=<s> maxrss_mb=<MB> exit=<status>
 * (xcpu20 is -1 without BENCH_XSERVER_PID)
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_s(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static double cpu_s(pid_t pid) {
    char path[64], buf[4096];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    char* p = strrchr(buf, ')');
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    /* fields after ')': state(3) ... utime(14) stime(15) */
    int field = 2;
    for (char* tok = strtok(p + 1, " "); tok; tok = strtok(NULL, " ")) {
        ++field;
        if (field == 14) utime = strtoul(tok, NULL, 10);
        if (field == 15) {
            stime = strtoul(tok, NULL, 10);
            break;
        }
    }
    return (double)(utime + stime) / sysconf(_SC_CLK_TCK);
}

static int non_black(Display* d, Window root) {
    for (int gy = 1; gy <= 7; ++gy) {
        for (int gx = 1; gx <= 7; ++gx) {
            int x = 1280 * gx / 8, y = 720 * gy / 8;
            XImage* img = XGetImage(d, root, x, y, 4, 4, AllPlanes, ZPixmap);
            if (!img) continue;
            int found = 0;
            for (int j = 0; j < 4 && !found; ++j)
                for (int i = 0; i < 4 && !found; ++i) {
                    unsigned long px = XGetPixel(img, i, j);
                    int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
                    if (r + g + b > 60) found = 1;
                }
            XDestroyImage(img);
            if (found) return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fprintf(stderr, "usage: benchrun SECONDS -- command args...\n");
        return 2;
    }
    double seconds = atof(argv[1]);
    const char* xpidText = getenv("BENCH_XSERVER_PID");
    pid_t xpid = xpidText ? (pid_t)atoi(xpidText) : 0;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "benchrun: no X display\n");
        return 2;
    }
    Window root = DefaultRootWindow(d);
    if (non_black(d, root)) fprintf(stderr, "benchrun: the screen is not black before start\n");

    double t0 = now_s();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    double first = -1;
    int status = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    int exited = 0;
    while (now_s() - t0 < 30) {
        if (wait4(pid, &status, WNOHANG, &ru) == pid) {
            exited = 1;
            break;
        }
        if (non_black(d, root)) {
            first = now_s();
            break;
        }
        usleep(5000);
    }
    double cpu20 = -1, xcpu20 = -1;
    if (first > 0 && !exited && seconds > 0) {
        while (now_s() < first + 1.0) usleep(10000);
        double x1 = xpid > 0 ? cpu_s(xpid) : -1;
        double c1 = cpu_s(pid), w1 = now_s();
        while (now_s() < w1 + seconds) {
            if (wait4(pid, &status, WNOHANG, &ru) == pid) {
                exited = 1;
                break;
            }
            usleep(20000);
        }
        if (!exited) {
            double c2 = cpu_s(pid), w2 = now_s();
            double x2 = xpid > 0 ? cpu_s(xpid) : -1;
            if (c1 >= 0 && c2 >= 0) cpu20 = (c2 - c1) * 20.0 / (w2 - w1);
            if (x1 >= 0 && x2 >= 0) xcpu20 = (x2 - x1) * 20.0 / (w2 - w1);
        }
    }
    if (!exited && seconds > 0) {
        double deadline = now_s() + 15;
        while (now_s() < deadline) {
            if (wait4(pid, &status, WNOHANG, &ru) == pid) {
                exited = 1;
                break;
            }
            usleep(20000);
        }
    }
    if (!exited) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 200 && !exited; ++i) {
            if (wait4(pid, &status, WNOHANG, &ru) == pid) exited = 1;
            else usleep(10000);
        }
        if (!exited) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
        }
    }
    printf("ttfp_ms=%.0f cpu20=%.2f xcpu20=%.2f maxrss_mb=%.0f exit=%d\n",
           first > 0 ? (first - t0) * 1000 : -1.0, cpu20, xcpu20, ru.ru_maxrss / 1024.0,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    XCloseDisplay(d);
    return 0;
}
