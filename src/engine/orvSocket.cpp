// orvSocket over BSD sockets. Waits use poll; sends never raise SIGPIPE.
#include "engine/orvSocket.h"

#include <orv/message.h>
#include <orv/thread.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Moves blocks of a stated length over one TCP connection, and makes that connection either by
// listening and accepting or by connecting out. Both handles start at -1, which stands for "none"
// throughout, and close_socket puts that value back. A server calls listen_to, then
// accept_connection or accept_peer; a client calls bind_to or connect_to; after that write_n and
// read_n work on the connection handle. The reads share one loop, receive_all, which gets the
// object's time-out and deadline as arguments. The lock is made here but no method takes it for
// its own work, so threads that share a socket have to bracket their exchanges with lock and
// unlock.
orvSocket::orvSocket() : connection(-1), port(0), listener(-1), address_length(0), address{}, lock_(orv_lock_alloc())
{
}

orvSocket::~orvSocket()
{
    orv_lock_free(lock_);
}

// Besides the handles, the read time-out and deadline come across, so the copy reads under the
// same limits. The values are taken once: a later close through one object leaves the old
// descriptor number in the other.
orvSocket& orvSocket::operator=(const orvSocket& other)
{
    connection = other.connection;
    port = other.port;
    listener = other.listener;
    address_length = other.address_length;
    address = other.address;
    read_timeout_ms = other.read_timeout_ms;
    read_deadline_ms = other.read_deadline_ms;
    lock_ = other.lock_;
    return *this;
}

void orvSocket::lock()
{
    orv_lock(lock_);
}

void orvSocket::unlock()
{
    orv_unlock(lock_);
}

// Takes the handle by reference so that the same code serves connection and listener and can reset
// either one. After the reset a second call does nothing. Descriptor 0 is valid, which is why the
// test is >= 0.
void orvSocket::close_socket(int& handle)
{
    if (handle >= 0) ::close(handle);
    handle = -1;
}

// Loops because send may take fewer bytes than it was offered. Of 1000 bytes, a first send of 600
// sets sent to 600, and the next one offers the remaining 400 from that offset. With n of 0 the
// loop is skipped and the result is 0.
int orvSocket::write_n(const void* data, int n) const
{
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, handled below, where the default
        // signal would end the process.
        ssize_t got = ::send(connection, bytes + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (got >= 0) {
            sent += static_cast<int>(got);
            continue;
        }
        switch (errno) {
        case EINTR:
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            // Nothing was taken by this send, so sent stays as it is and the same bytes are
            // offered again.
            continue;
        case EPIPE:
            orv_warning("Failed writing to socket: remote end is down\n");
            return -2;
        case EBADF:
            orv_warning("Failed writing to socket: bad file descriptor\n");
            return -1;
        case EFAULT:
            orv_warning("Failed writing to socket: bad address %p (%d of %d bytes)\n", data, sent, n);
            return -1;
        case EINVAL:
            orv_warning("Failed writing to socket: unsuitable for writing\n");
            return -1;
        case ECONNRESET:
            // -2 stays the broken pipe of a peer that closed; a reset is a plain failure.
            orv_warning("Remote connection is lost (reset)? (wrote %d of %d bytes)\n", sent, n);
            return -1;
        default:
            orv_warning("Error writing data to socket (errno = %d)\n", errno);
            return -1;
        }
    }
    return n;
}

// A monotonic clock does not jump when the system time is set, so deadlines and silences measured
// with it stay true. Its values mean something only relative to each other.
long long orvSocket::now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {
// Collects exactly n bytes unless the peer closes, an error occurs or one of two limits ends the
// wait. timeout_ms bounds the silence between bytes, deadline_ms is a point on now_ms() for the
// whole block, and 0 switches either off. With both off, poll is skipped and recv itself blocks.
// On a limit the count of bytes already stored is not returned, so the caller cannot resume the
// block from there.
int receive_all(int connection, void* buffer, int n, bool debug, int timeout_ms, long long deadline_ms)
{
    char* bytes = static_cast<char*>(buffer);
    int received = 0;
    // A peer silent for the whole time-out has timed out, even where the deadline came first.
    long long last_byte = deadline_ms > 0 ? orvSocket::now_ms() : 0;
    // Chooses the result once the deadline has cut a wait short. With a time-out of 500 ms and the
    // last byte 520 ms ago the answer is timed_out; with the last byte 200 ms ago it is
    // past_deadline.
    const auto late = [&] {
        return timeout_ms > 0 && orvSocket::now_ms() - last_byte >= timeout_ms ? orvSocket::timed_out
                                                                              : orvSocket::past_deadline;
    };
    while (received < n) {
        if (timeout_ms > 0 || deadline_ms > 0) {
            // poll takes -1 as "no limit", which is the right start when there is just a deadline;
            // the block below then replaces it by the time left.
            int wait_ms = timeout_ms > 0 ? timeout_ms : -1;
            bool deadline_first = false;
            if (deadline_ms > 0) {
                const long long left = deadline_ms - orvSocket::now_ms();
                if (left <= 0) return late();
                // The shorter limit sets the wait. With a time-out of 500 ms and 200 ms left, poll
                // waits 200 ms, and deadline_first records that an empty result must go through
                // late().
                if (wait_ms < 0 || left < wait_ms) {
                    wait_ms = static_cast<int>(left);
                    deadline_first = true;
                }
            }
            pollfd entry{connection, POLLIN, 0};
            const int ready = ::poll(&entry, 1, wait_ms);
            // Going round again recomputes the time left, so interruptions by signals cannot
            // stretch the deadline.
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return deadline_first ? late() : orvSocket::timed_out;
            // Errors and hang-ups are read below, where recv reports them.
        }
        ssize_t got = ::recv(connection, bytes + received, static_cast<std::size_t>(n - received), 0);
        if (debug) orv_note("Got %d bytes of %d\n", static_cast<int>(got), n - received);
        if (got > 0) {
            received += static_cast<int>(got);
            // The silence is measured from here. late() is the one reader of this value and runs
            // just when a deadline is set, so the clock is not asked otherwise.
            if (deadline_ms > 0) last_byte = orvSocket::now_ms();
            continue;
        }
        // recv returns 0 when the peer has closed in an orderly way. A block cut off after 30 of
        // 100 bytes gives 30, so callers must compare the result with n; a close before the first
        // byte gives -1.
        if (got == 0) return received > 0 ? received : -1;
        switch (errno) {
        case EINTR:
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            continue;
        case EPIPE:
        case ECONNRESET:
            return -1;
        default:
            orv_warning("Error reading data from socket (%d)\n", errno);
            return -1;
        }
    }
    return n;
}
}  // namespace

int orvSocket::read_n(void* buffer, int n) const
{
    return receive_all(connection, buffer, n, false, read_timeout_ms, read_deadline_ms);
}

int orvSocket::read_n_debug(void* buffer, int n) const
{
    return receive_all(connection, buffer, n, true, read_timeout_ms, read_deadline_ms);
}

bool orvSocket::listen_to(int port_number, bool reuse)
{
    return listen_to(port_number, reuse, nullptr);
}

// Creates, binds and starts the listener; each failure after the socket exists closes it again, so
// a false result leaves listener at -1. A null or empty local_address keeps INADDR_ANY.
bool orvSocket::listen_to(int port_number, bool reuse, const char* local_address)
{
    port = port_number;
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec, which would otherwise
    // hold the port open.
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        listener = -1;
        orv_warning("Could not create socket\n");
        return false;
    }
    if (reuse) {
        // SO_REUSEADDR has to be set before bind to have an effect. It lets a restarted server
        // take a port whose old connections are still in TIME_WAIT. Failing to set it is reported
        // but does not stop the listening.
        int on = 1;
        if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
            orv_warning("Could not set options on socket\n");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port_number));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (local_address && *local_address && ::inet_pton(AF_INET, local_address, &local.sin_addr) != 1) {
        orv_warning("Cannot listen on \"%s\": not an IPv4 address\n", local_address);
        close_socket(listener);
        return false;
    }
    address = local;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // Saved at once, because the calls that follow may overwrite errno.
        int error = errno;
        if (reuse) {
            switch (error) {
            case EINVAL: orv_warning("Port %d is not free\n", port_number); break;
            case EBADF: orv_warning("Port %d is a bad descriptor\n", port_number); break;
            case EACCES: orv_warning("Port %d cannot be accessed\n", port_number); break;
            default:
                orv_warning("Cannot get port %d\n", port_number);
                std::fprintf(stderr, "Since: %s\n", std::strerror(error));
                break;
            }
        }
        close_socket(listener);
        return false;
    }
    // Up to about three peers may wait in the queue until an accept call fetches them.
    if (::listen(listener, 3) != 0) {
        close_socket(listener);
        return false;
    }
    return true;
}

// Splits the host text at the first ':' or '[' and resolves the part before it. "node7:8080" gives
// the name "node7" and port 8080, while "node7" keeps default_port. out is written just before the
// true return, so a failed call leaves it as it was.
bool orvSocket::getraddr(sockaddr_in* out, const char* host, int default_port) const
{
    if (!out || !host) return false;
    while (*host == ' ' || *host == '\t') ++host;
    std::size_t length = std::strcspn(host, ":[");
    std::string name(host, length);
    int port_number = default_port;
    if (host[length] == ':' || host[length] == '[') {
        port_number = 0;
        // Stops at the first character that is no digit, and as soon as the value passes 65535, so
        // a long run of digits cannot overflow the int. "99999" ends as 99999 and is refused by
        // the range test below.
        for (const char* p = host + length + 1; *p >= '0' && *p <= '9' && port_number <= 65535; ++p)
            port_number = port_number * 10 + (*p - '0');
    }
    in_addr ip{};
    // A dotted address is taken as it stands, without asking the resolver. For other names the
    // AF_INET hint guarantees that the result can be read as a sockaddr_in.
    if (::inet_pton(AF_INET, name.c_str(), &ip) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
        ip = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    // The wildcard and broadcast addresses name no single peer, so they are refused as targets.
    if (ip.s_addr == htonl(INADDR_ANY) || ip.s_addr == htonl(INADDR_BROADCAST)) return false;
    if (port_number < 0 || port_number > 65535) return false;
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<std::uint16_t>(port_number));
    out->sin_addr = ip;
    return true;
}

namespace {
bool set_blocking(int handle, bool blocking)
{
    int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0) return false;
    // Changes the one flag and keeps the others, which is why the current flags are read first.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, flags) == 0;
}

// 1 ready, 0 timed out, -1 failed; retried when a signal interrupts the wait.
int wait_for(int handle, short events, int timeout_ms, short& revents)
{
    pollfd entry{handle, events, 0};
    for (;;) {
        int got = ::poll(&entry, 1, timeout_ms);
        if (got < 0 && errno == EINTR) continue;
        revents = entry.revents;
        return got < 0 ? -1 : got;
    }
}
}  // namespace

// Connects out, with a limit on the wait when timeout_ms is positive. For that the socket is made
// non-blocking, connect starts the handshake, poll waits for its end, and blocking mode is
// restored. With timeout_ms of 0 or less connect blocks by itself. Each failure closes the handle,
// so connection is -1 after a false result.
bool orvSocket::bind_to(const char* host, int port_number, int quiet, int timeout_ms)
{
    port = port_number;
    connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        int error = errno;
        connection = -1;
        if (!quiet) {
            if (error == EMFILE || error == ENOMEM)
                orv_warning("Cannot create socket due to lack of resources\n");
            else if (error == ENFILE)
                orv_warning("Cannot create socket since the system table is full\n");
            else
                orv_warning("Cannot create socket?\n");
        }
        return false;
    }
    const char* text = host ? host : "";
    if (!getraddr(&address, text, port_number)) {
        if (!quiet) orv_warning("Cannot resolve \"%s\"\n", text);
        close_socket(connection);
        return false;
    }
    // Read back from the address because a port in the host text replaces port_number; the
    // messages then name the port really tried.
    const int target_port = ntohs(address.sin_port);
    if (timeout_ms > 0 && !set_blocking(connection, false))
        orv_warning("Failed making the socket non blocking\n");
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        // EINPROGRESS is the normal answer of a non-blocking connect: the handshake is under way,
        // and its result comes with the poll below.
        if (error != EINPROGRESS && error != EWOULDBLOCK) {
            if (!quiet) orv_warning("Cannot connect to \"%s:%d\" [%d]\n", text, target_port, error);
            close_socket(connection);
            return false;
        }
        if (timeout_ms > 0) {
            short revents = 0;
            int ready = wait_for(connection, POLLOUT, timeout_ms, revents);
            if (ready <= 0) {
                if (!quiet) orv_warning("Cannot connect to \"%s:%d\"\n", text, target_port);
                close_socket(connection);
                return false;
            }
            // A failed handshake also makes the socket writable, so POLLOUT alone proves nothing;
            // the error and hang-up bits have to be clear too.
            if (!(revents & POLLOUT) || (revents & (POLLERR | POLLHUP | POLLNVAL))) {
                close_socket(connection);
                if (!quiet) orv_warning("Failed connecting to socket on \"%s:%d\"\n", text, target_port);
                return false;
            }
        }
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    // SO_ERROR holds the final result of a connect that finished in the background; 0 means the
    // connection stands.
    if (::getsockopt(connection, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0) {
        close_socket(connection);
        if (!quiet) orv_warning("Failed connecting to socket on \"%s:%d\"\n", text, target_port);
        return false;
    }
    // write_n and receive_all go straight round again on EAGAIN, so on a socket left non-blocking
    // they would spin where they should sleep.
    if (timeout_ms > 0) set_blocking(connection, true);
    return true;
}

bool orvSocket::connect_to(const char* host, int port_number)
{
    return bind_to(host, port_number, 1, 500);
}

// Takes one peer into this object's own connection. With keep_listening false the listener is
// closed whether or not a peer came, so a second call needs a new listen_to. address holds the
// peer's address afterwards, no longer the local one.
bool orvSocket::accept_connection(bool keep_listening, int timeout_ms)
{
    if (timeout_ms > 0) {
        short revents = 0;
        int ready = wait_for(listener, POLLIN, timeout_ms, revents);
        if (ready <= 0) {
            if (!keep_listening) close_socket(listener);
            return false;
        }
        if (!(revents & POLLIN) || (revents & (POLLERR | POLLNVAL))) {
            if (!keep_listening) close_socket(listener);
            orv_warning("Failed getting incoming connection\n");
            return false;
        }
    }
    for (;;) {
        socklen_t length = sizeof address;
        address_length = static_cast<int>(length);
        connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        // Kept before close_socket runs, since close may change errno and the message and the
        // retry test below need the error from accept4.
        int error = errno;
        address_length = static_cast<int>(length);
        if (!keep_listening) close_socket(listener);
        if (connection >= 0) break;
        connection = -1;
        orv_warning("Accept failed: %s\n", std::strerror(error));
        // A retry needs a listener, and with keep_listening false it was closed a few lines above.
        if (error == EAGAIN && listener >= 0) {
            orv_warning("Retrying\n");
            continue;
        }
        return false;
    }
    orv_vnote("Connected\n");
    return true;
}

bool orvSocket::accept_peer(orvSocket& peer, int timeout_ms)
{
    if (listener < 0) return false;
    short revents = 0;
    // Here 0 or less means waiting without limit, whereas accept_connection then skips poll and
    // blocks in accept4.
    const int ready = wait_for(listener, POLLIN, timeout_ms > 0 ? timeout_ms : -1, revents);
    if (ready <= 0) return false;
    if (!(revents & POLLIN) || (revents & (POLLERR | POLLNVAL))) {
        // A listener shut down from another thread says so with a hang-up: no news.
        if (!(revents & POLLHUP)) orv_warning("Failed getting incoming connection\n");
        return false;
    }
    for (;;) {
        socklen_t length = sizeof peer.address;
        const int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer.address), &length, SOCK_CLOEXEC);
        if (accepted >= 0) {
            // A connection peer still held is closed before its handle is replaced. peer's own
            // listener is left alone.
            peer.close_socket(peer.connection);
            peer.connection = accepted;
            peer.address_length = static_cast<int>(length);
            peer.port = port;
            break;
        }
        const int error = errno;
        if (error == EINTR) continue;
        // The peer that knocked has gone again: the next round waits for another.
        if (error == ECONNABORTED || error == EAGAIN) return false;
        orv_warning("Accept failed: %s\n", std::strerror(error));
        return false;
    }
    orv_vnote("Connected\n");
    return true;
}

void orvSocket::close(bool keep_listening)
{
    close_socket(connection);
    // shutdown comes before close because, on Linux, it wakes a thread blocked on the listener;
    // closing the descriptor alone would not.
    if (!keep_listening && listener >= 0) {
        ::shutdown(listener, SHUT_RD);
        close_socket(listener);
    }
}

// The handles keep their values, so close still has to follow to release them.
void orvSocket::shutdown() const
{
    if (connection >= 0) ::shutdown(connection, SHUT_RDWR);
    if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
}
