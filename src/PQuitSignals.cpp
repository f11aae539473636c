/*
 * Carries a signal out of its handler, where few calls are allowed, to a lambda on the window's
 * thread through a non-blocking pipe that a QSocketNotifier watches.
 */
#include "PQuitSignals.h"

#include "main_window.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // write() may change errno under the code that the signal interrupted, so it is put back
    // afterwards.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a quit.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool installQuitSignals(PMainWindow *window)
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window = QPointer<PMainWindow>(window)] {
        unsigned char byte = 0;
        int last = 0;
        // Reads until the pipe is empty; of several signals the last one counts.
        while (::read(signalPipe[0], &byte, 1) == 1)
            last = byte;
        if (last && window)
            window->quitOnSignal(last);
    });
    // Set last, when the pipe the handler writes to exists.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
    return true;
}
