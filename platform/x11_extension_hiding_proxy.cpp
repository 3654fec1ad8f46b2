/*
 * Stands in front of a local X server on a display number of its own and forwards its clients'
 * traffic, changing only QueryExtension requests for one extension name. The constructor claims a
 * free number from 180 on with a lock file and a listening socket, then starts forward on a
 * thread. forward polls a wake pipe, the listening socket and both ends of each Link. A Link
 * splits the client's bytes into the setup and the requests so it can rewrite the name, while the
 * server's bytes pass through as they are read. The destructor wakes the thread through the pipe,
 * joins it and removes the socket and lock file.
 */
#include "platform/x11_extension_hiding_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

namespace qvl::platform {

namespace {

// The core protocol's major opcode for QueryExtension, read from the first byte of each request.
constexpr std::uint8_t kQueryExtension = 98;
// Clear of the numbers Xvfb picks first for the tests' own servers.
constexpr int kFirstDisplay = 180;
constexpr int kDisplayCount = 100;

std::string socketPathOf(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }
std::string lockPathOf(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }

// Rounds up to a multiple of four, the X protocol's padding: 5 becomes 8, and 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

// Loops until every byte is written, since send may take only part of the data; MSG_NOSIGNAL turns
// a closed peer into an error return instead of SIGPIPE.
bool sendAll(int fd, const std::uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts off a path longer than sun_path and always ends it with a terminator.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_un address = addressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One client's connection and the proxy's own to the server for it. The client's bytes are
// taken apart into its connection setup and its requests, so that a QueryExtension for the
// hidden name can be changed to a name no server has.
class Link {
public:
    // Takes ownership of both descriptors and closes them on destruction, so a Link is neither
    // copied nor moved.
    Link(int clientFd, int serverFd) : client(clientFd), server(serverFd) {}
    ~Link() {
        ::close(client);
        ::close(server);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // False once either side has gone.
    bool fromClient(const std::string& hidden) {
        std::uint8_t buffer[65536];
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        // End of file or an error ends the link; an interrupted read only skips this round.
        if (n <= 0)
            return n < 0 && errno == EINTR;
        pending.insert(pending.end(), buffer, buffer + n);
        size_t at = 0;
        // Only complete units are scanned and forwarded; a partial unit stays in pending until the
        // rest of it is read.
        while (const size_t length = unitAt(at)) {
            if (setUp && pending[at] == kQueryExtension)
                hide(at, length, hidden);
            // The first unit is always the connection setup, and every later one is a request.
            setUp = true;
            at += length;
        }
        const bool sent = sendAll(server, pending.data(), at);
        // Forwarded bytes leave pending, and the incomplete tail moves to its front.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        return sent;
    }

    bool fromServer() {
        std::uint8_t buffer[65536];
        const ssize_t n = ::read(server, buffer, sizeof buffer);
        if (n <= 0)
            return n < 0 && errno == EINTR;
        // Server bytes need no parsing and go to the client as they are read.
        return sendAll(client, buffer, static_cast<size_t>(n));
    }

    const int client;
    const int server;

private:
    std::uint32_t card16(size_t at) const {
        const std::uint32_t a = pending[at], b = pending[at + 1];
        // Byte order follows the client's setup: the bytes 0x01 0x02 read as 0x0102 for 'B' and as
        // 0x0201 otherwise.
        return bigEndian ? a << 8 | b : b << 8 | a;
    }
    std::uint32_t card32(size_t at) const {
        return bigEndian ? card16(at) << 16 | card16(at + 2) : card16(at + 2) << 16 | card16(at);
    }

    // The length of the whole setup or request at offset at, 0 while it has not all come.
    size_t unitAt(size_t at) {
        const size_t available = pending.size() - at;
        size_t length = 0;
        if (!setUp) {
            if (available < 12)
                return 0;
            bigEndian = pending[at] == 'B';
            // The setup header is 12 bytes, with the authorisation name length at 6 and the data
            // length at 8, each padded: lengths 18 and 16 give 12 + 20 + 16 = 48.
            length = 12 + padded(card16(at + 6)) + padded(card16(at + 8));
        } else {
            if (available < 4)
                return 0;
            // A request's length is counted in four-byte units.
            length = size_t{card16(at + 2)} * 4;
            if (length == 0) { // BIG-REQUESTS: the length follows the header
                if (available < 8)
                    return 0;
                length = size_t{card32(at + 4)} * 4;
            }
        }
        // Also returns 0 when the declared length is below four or more than has arrived.
        return length >= 4 && available >= length ? length : 0;
    }

    // QueryExtension: the name's length at 4, the name from 8.
    void hide(size_t at, size_t length, const std::string& hidden) {
        // The name is overwritten with the same number of '?' characters, so the request keeps its
        // length and padding.
        const size_t nameLength = card16(at + 4);
        std::uint8_t* name = pending.data() + at + 8;
        // Only an exact match is changed, and only when the name fits inside the request.
        if (nameLength == hidden.size() && 8 + nameLength <= length &&
            std::memcmp(name, hidden.data(), nameLength) == 0)
            std::fill(name, name + nameLength, '?');
    }

    std::vector<std::uint8_t> pending;
    bool setUp = false;
    bool bigEndian = false;
};

} // namespace

X11ExtensionHidingProxy::X11ExtensionHidingProxy(const std::string& serverDisplay, const std::string& extension)
    : hidden_(extension) {
    if (serverDisplay.size() < 2 || serverDisplay[0] != ':')
        return;
    // The number is what lies between ':' and an optional '.': for ':5.0' find gives 2 and
    // substr(1, 1) yields 5; for ':5' find gives npos, npos - 1 is huge, and substr takes the
    // rest.
    serverSocket_ = "/tmp/.X11-unix/X" + serverDisplay.substr(1, serverDisplay.find('.') - 1);
    // Stops at the first number whose lock and socket both work, or after 100 tries.
    for (int display = kFirstDisplay; display < kFirstDisplay + kDisplayCount && listener_ < 0; ++display) {
        // The lock file claims the number, as an X server's does; the socket follows.
        const std::string lock = lockPathOf(display);
        // O_EXCL makes creation fail when the file exists, so a number held by a server or another
        // proxy is skipped.
        const int lockFd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lockFd < 0)
            continue;
        char pid[16];
        // The PID is written right-aligned in ten columns with a newline, the layout of an X
        // server's lock file.
        const int pidLength = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        const bool written = ::write(lockFd, pid, static_cast<size_t>(pidLength)) == pidLength;
        ::close(lockFd);
        const std::string path = socketPathOf(display);
        ::unlink(path.c_str()); // left by a server that is gone: the number is ours now
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(path);
        // On any failure the lock is removed again and the next number is tried.
        if (!written || fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0) {
            if (fd >= 0)
                ::close(fd);
            ::unlink(lock.c_str());
            continue;
        }
        listener_ = fd;
        lockPath_ = lock;
        socketPath_ = path;
        display_ = std::string(":").append(std::to_string(display));
    }
    int wake[2];
    // Without a listener or a wake pipe display_ stays empty; the destructor still closes and
    // unlinks whatever was set up.
    if (listener_ < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        display_.clear();
        return;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    thread_ = std::thread(&X11ExtensionHidingProxy::forward, this);
}

X11ExtensionHidingProxy::~X11ExtensionHidingProxy() {
    if (thread_.joinable()) {
        // Any byte on the pipe ends forward. The join comes before the descriptors close, so the
        // thread never polls a closed one; its links are destroyed as it returns.
        const char stop = 0;
        (void)!::write(wakeWrite_, &stop, 1);
        thread_.join();
    }
    for (const int fd : {wakeRead_, wakeWrite_, listener_})
        if (fd >= 0)
            ::close(fd);
    if (!socketPath_.empty())
        ::unlink(socketPath_.c_str());
    if (!lockPath_.empty())
        ::unlink(lockPath_.c_str());
}

void X11ExtensionHidingProxy::forward() {
    // A list lets the non-movable Links be built in place, and erasing one during the loop leaves
    // the others where they are.
    std::list<Link> links;
    for (;;) {
        // The poll set is rebuilt each round: the pipe at 0, the listener at 1, then the client
        // and server of each link in list order.
        std::vector<pollfd> fds{{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Link& link : links) {
            fds.push_back({link.client, POLLIN, 0});
            fds.push_back({link.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        size_t i = 2;
        // i advances by two with each link, in the order the poll set was built; erasing a link
        // closes both of its descriptors.
        for (auto it = links.begin(); it != links.end(); i += 2) {
            bool alive = fds[i].revents == 0 || it->fromClient(hidden_);
            alive = alive && (fds[i + 1].revents == 0 || it->fromServer());
            it = alive ? std::next(it) : links.erase(it);
        }
        // New clients are accepted after the existing links are served, so the indices above still
        // match. Each new client gets its own server connection, and the client is closed when
        // that connection fails.
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connectTo(serverSocket_) : -1;
            if (server >= 0)
                links.emplace_back(client, server);
            else if (client >= 0)
                ::close(client);
        }
    }
}

} // namespace qvl::platform
