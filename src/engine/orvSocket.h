// A small blocking IPv4 TCP socket: a server (listener plus accepted connection) or a
// client (one outgoing connection) exchanging blocks of known length. Exported for the
// libraries the engine loads; the live link uses it too.
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct orvLock;

class orvSocket {
public:
    // Where the live link listens: this machine only.
    static constexpr const char* live_link_address = "127.0.0.1";

    orvSocket();
    // Frees the lock; open sockets are not closed.
    ~orvSocket();
    // Copies every member: both objects share the handles and the lock, so only one of
    // them may be destroyed.
    orvSocket& operator=(const orvSocket& other);
    orvSocket(const orvSocket&) = delete;

    // n, or -1 on failure (a reset connection too), -2 when the peer has closed (a broken
    // pipe); never a SIGPIPE.
    int write_n(const void* data, int n) const;
    // n; fewer when the peer closed early; -1 on failure or a peer that closed first;
    // timed_out when nothing arrived for the read time-out; past_deadline when the bytes were
    // not all there by the read deadline.
    int read_n(void* buffer, int n) const;
    static constexpr int timed_out = -3;
    static constexpr int past_deadline = -4;
    // How long a read waits for the next bytes; 0 (the default) waits for ever.
    void set_read_timeout(int timeout_ms) { read_timeout_ms = timeout_ms > 0 ? timeout_ms : 0; }
    // When a read must be complete, on the clock of now_ms(); 0 (the default): no such time.
    // The time-out above restarts with every byte; this one does not, so a peer that sends a
    // byte now and then cannot hold a read for ever.
    void set_read_deadline(long long deadline_ms) { read_deadline_ms = deadline_ms > 0 ? deadline_ms : 0; }
    static long long now_ms();
    int read_n_debug(void* buffer, int n) const;
    // Listens on every local address at port.
    bool listen_to(int port, bool reuse);
    // Listens on one local address (a dotted IPv4 text), e.g. live_link_address.
    bool listen_to(int port, bool reuse, const char* address);
    // The client's connect: host text "name", "name:port" (the port wins) or "a.b.c.d".
    bool bind_to(const char* host, int port, int quiet, int timeout_ms);
    bool connect_to(const char* host, int port);
    bool accept_connection(bool keep_listening, int timeout_ms);
    // Waits up to timeout_ms for a peer on this listener and hands its connection to peer (a
    // socket without one): the listener stays open, and the peers queued behind it stay queued.
    bool accept_peer(orvSocket& peer, int timeout_ms);
    void close(bool keep_listening);
    // Shuts both descriptors down without closing them: a wait or read blocked in another
    // thread returns, and no descriptor number is freed for reuse under it.
    void shutdown() const;
    void lock();
    void unlock();

private:
    bool getraddr(sockaddr_in* address, const char* host, int default_port) const;
    void close_socket(int& handle);

    int connection;
    int port;
    int listener;
    int address_length;
    sockaddr_in address;
    int read_timeout_ms = 0;
    long long read_deadline_ms = 0;
    orvLock* lock_;
};
