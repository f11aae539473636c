// The live link's connection: one modelling-program plug-in on 127.0.0.1 pushing its scene
// packet by packet into the engine's scene-description interface. Owned by the import
// manager; the listener thread accepts, the import worker dispatches. No Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class orvSocket;
struct orvScene_api;

class PLiveLinkConnection {
public:
    PLiveLinkConnection();
    ~PLiveLinkConnection();              // closes and destroys the socket
    // Listens on 127.0.0.1:port (address reuse) and waits, in 2000 ms rounds, for one peer;
    // false when the port is taken or the stop flag was set. The listening socket outlives the
    // peer: a plug-in that connects while another one is served waits in its queue and is the
    // next call's peer, never reset.
    bool listenAndAccept(int port);
    // One packet (head + payload) or null when the peer closed or a read failed. A payload of
    // up to 56 bytes lives in the connection's own 64-byte buffer; a longer packet is engine
    // memory that the caller frees (orv_free).
    char *receive();
    bool send(int id, const void *payload, int length);
    // After an accept: reads up to the handshake, answers it and waits for the first packet
    // behind it. False, with the socket gone, for a peer that closes, stays silent, sends no
    // valid handshake or nothing after it (errorText set when the version was wrong): such a
    // peer never starts an import.
    bool openTransfer(std::string *errorText);
    // Reads packets until the peer closes, feeding scene; false on a failed handshake, with
    // errorText set when the handshake's version was wrong, or when the scene refused a packet
    // as beyond its limits (the scene holds the reason). Starts with the packet that
    // openTransfer kept, when it ran.
    bool dispatch(orvScene_api *scene, std::string *errorText);
    // The limits a peer is held to. The handshake (and whatever comes before it) must be
    // complete within handshakeMs of the accept, however the bytes trickle in. During the
    // transfer a peer may be silent for up to transferMs between bytes, and each packet must
    // be whole within twice transferMs plus its size at minimumTransferRate.
    void setReadTimeouts(int handshakeMs, int transferMs);
    static constexpr int defaultHandshakeTimeoutMs = 10000;
    static constexpr int defaultTransferTimeoutMs = 60000;
    static constexpr std::int64_t minimumTransferRate = 64 * 1024; // bytes per second
    // Sets the stop flag and shuts the socket down, so that a waiting accept or a blocked read
    // returns; safe from another thread than the one in listenAndAccept/dispatch.
    void close();
    // Shuts the peer's socket and the listener down and lets go of them; a transfer still
    // reading on another thread keeps its socket until that read returns, and the last user
    // closes it.
    void destroySocket();
    // Lets go of the peer only: the listener stays, with the peers queued behind it.
    void closePeer();
    std::atomic<bool> stop{false};
    static constexpr int headSize = 64;

    // Called after every packet dispatch handled, on the dispatching thread: the owner lets
    // the real-time view run on there. Unset: nothing happens.
    void setPacketHandledCallback(std::function<void()> callback) { packetHandled = std::move(callback); }

    // The largest payload a packet may announce, and the largest array assembled from it.
    static constexpr std::int64_t maxPayload = std::int64_t(256) << 20;
    // The bytes one transfer may bring, counted as they arrive: 4 GiB, or a quarter of the
    // machine's memory when that is less. Past it the transfer ends as failed.
    static std::int64_t defaultTransferBudget();
    void setTransferBudget(std::int64_t bytes) { transferBudget = bytes; }

private:
    // Feeds one packet of a connection whose handshake succeeded into scene.
    void handlePacket(int id, char *payload, int length);
    // False when the transfer ends.
    bool handshake(const char *payload, int length, std::string *errorText);
    void arrayChunk(int id, const char *payload, int length);
    void typedParameter(char *payload, int length);
    void listItem(const char *payload, int length);
    void textAttribute(const char *payload, int length);
    void releaseArray();
    void releasePacket(char *packet);
    void dropPendingPacket();

    std::shared_ptr<orvSocket> currentSocket();
    std::shared_ptr<orvSocket> currentListener();
    // A read of bytes more must be done by: within the transfer limits from now.
    long long transferDeadline(std::int64_t bytes) const;

    // The socket is shared by whoever uses it: destroySocket() or close() from another
    // thread than a running transfer only shut the descriptors down, so that a blocked call
    // returns; the last user closes and deletes it. The mutex guards the pointer.
    std::mutex socketMutex;
    std::shared_ptr<orvSocket> socket;   // the accepted peer
    std::shared_ptr<orvSocket> listener; // listening on listenerPort
    int listenerPort = 0;
    orvScene_api *scene = nullptr;
    std::function<void()> packetHandled;
    // The array being assembled from chunks (engine memory), in elements of arrayElementSize.
    void *arrayBuffer = nullptr;
    std::int32_t arrayTotal = 0;
    std::int32_t arrayFilled = 0;
    std::int32_t arrayElementSize = 0;
    std::int32_t arrayCapacity = 0;     // elements the buffer holds room for
    std::int64_t transferBudget;
    std::int64_t received = 0;          // bytes of the running transfer so far
    std::int32_t currentId = 0;
    bool handshakeDone = false;
    // The scene refused a packet beyond its limits: the transfer ends as failed.
    bool refused = false;
    int handshakeTimeoutMs = defaultHandshakeTimeoutMs;
    int transferTimeoutMs = defaultTransferTimeoutMs;
    // When the running handshake must be done, on orvSocket's clock; 0 when none runs.
    long long handshakeDeadline = 0;
    // The first packet behind the handshake, read by openTransfer and handed to dispatch.
    char *pendingPacket = nullptr;
    std::string progressText;
    // One byte more than a short packet, kept 0, so that a text ends at the payload's end.
    alignas(8) char packetBuffer[headSize + 1] = {};
};
