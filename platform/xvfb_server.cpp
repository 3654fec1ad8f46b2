/*
 * Starts Xvfb in a child process that writes its display number into a pipe. The constructor
 * blocks until that number arrives, the pipe closes or a poll times out. On any failure display_
 * stays empty. pid_ stays -1 if pipe or fork fails, and the destructor checks that before
 * signalling.
 */
#include "platform/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qvl::platform {

XvfbServer::XvfbServer(int width, int height) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(pipeFds[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(pipeFds[0]);
        // The child's output goes to /dev/null, while the pipe's write end stays open across exec
        // and its number is passed through -displayfd.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid_ < 0) {
        ::close(pipeFds[0]);
        return;
    }
    // Xvfb writes the display number followed by a newline once it accepts clients.
    std::string number;
    // The parent has closed its write end, so if Xvfb exits without writing, read returns 0 and
    // the loop ends instead of waiting out the 20-second poll.
    pollfd reader{pipeFds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&reader, 1, 20000) > 0) {
        char buffer[16];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // For example, "1\n" gives ":1". A bare newline, or no newline at all, leaves the server
    // counted as not running.
    if (const auto end = number.find('\n'); end != std::string::npos && end > 0) {
        number.resize(end);
        display_ = std::string(1, ':').append(number);
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

} // namespace qvl::platform
