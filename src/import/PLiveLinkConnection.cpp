// The live link's connection: listening on the loopback interface, the packets (an int32 id,
// an int32 length, the payload, zero padding to 64 bytes) and their dispatch into the
// engine's scene-description interface. Every count and offset of a payload is checked
// against the payload before anything is read, allocated or handed on.
#include "import/PLiveLinkConnection.h"

#include "engine/orvSocket.h"
#include "import/PDaemonProtocol.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/scene_api.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int acceptRoundMs = 2000;
// Payloads up to this length travel inside the 64-byte head.
constexpr int shortPayload = PLiveLinkConnection::headSize - 8;
// A long packet's first read; the buffer doubles from there as the bytes come.
constexpr std::int64_t firstReadBlock = std::int64_t(1) << 20;

// Whether something on this machine already listens on the live-link port, usually another
// running instance. Its own words for that are clearer than the socket's bind error.
bool portTaken(int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, orvSocket::live_link_address, &local.sin_addr);
    const bool taken = ::bind(probe, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 && errno == EADDRINUSE;
    ::close(probe);
    return taken;
}

std::int32_t int32At(const char *bytes)
{
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void putInt32(char *bytes, std::int32_t value)
{
    std::memcpy(bytes, &value, sizeof value);
}

// Where a value follows a name text that starts at offset: behind the name's NUL, rounded up
// to a multiple of 4 from the payload start. Past length when the name has no NUL in the
// payload.
std::int64_t valueOffsetAfterName(const char *payload, int length, int offset)
{
    if (offset > length) return std::int64_t(length) + 1;
    std::int64_t end = offset + std::int64_t(::strnlen(payload + offset, std::size_t(length - offset))) + 1;
    return (end + 3) & ~std::int64_t(3);
}

// Bytes of one value of an element type as the engine reads it; 0 for types the engine reads
// no fixed number of bytes of here (texts, references).
int valueSize(int type)
{
    switch (type) {
    case ORV_TYPE_INT: case ORV_TYPE_FLOAT: return 4;
    case ORV_TYPE_BOOL: return 1;
    case ORV_TYPE_COLOR: return 12;
    case ORV_TYPE_VECTOR: return 24;
    case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 16;
    case ORV_TYPE_MATRIX: return 128;
    default: return 0;
    }
}

// Bytes of one array element as the engine reads it (references are pointer-sized, as in
// the scene parser's arrays; unknown types take the parser's 8).
int arrayElementSizeOf(int elementType)
{
    if (int size = valueSize(elementType)) return size;
    return 8;
}

void ignored(int id, const char *reason)
{
    orv_warning("Ignored live link packet %d: %s\n", id, reason);
}

} // namespace

PLiveLinkConnection::PLiveLinkConnection() : transferBudget(defaultTransferBudget()) {}

std::int64_t PLiveLinkConnection::defaultTransferBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t cap = std::int64_t(4) << 30;
    if (pages <= 0 || pageSize <= 0) return cap;
    return std::min(cap, std::int64_t(pages) * pageSize / 4);
}

PLiveLinkConnection::~PLiveLinkConnection()
{
    destroySocket();
    releaseArray();
    dropPendingPacket();
}

void PLiveLinkConnection::setReadTimeouts(int handshakeMs, int transferMs)
{
    handshakeTimeoutMs = handshakeMs;
    transferTimeoutMs = transferMs;
}

void PLiveLinkConnection::releasePacket(char *packet)
{
    if (packet && packet != packetBuffer) orv_free(packet);
}

void PLiveLinkConnection::dropPendingPacket()
{
    releasePacket(pendingPacket);
    pendingPacket = nullptr;
}

std::shared_ptr<orvSocket> PLiveLinkConnection::currentSocket()
{
    std::lock_guard<std::mutex> guard(socketMutex);
    return socket;
}

std::shared_ptr<orvSocket> PLiveLinkConnection::currentListener()
{
    std::lock_guard<std::mutex> guard(socketMutex);
    return listener;
}

namespace {
std::shared_ptr<orvSocket> newSocket()
{
    return std::shared_ptr<orvSocket>(new orvSocket, [](orvSocket *closing) {
        closing->close(false);
        delete closing;
    });
}
} // namespace

bool PLiveLinkConnection::listenAndAccept(int port)
{
    closePeer();
    std::shared_ptr<orvSocket> listening;
    std::shared_ptr<orvSocket> otherPort;
    {
        std::lock_guard<std::mutex> guard(socketMutex);
        stop.store(false, std::memory_order_release);
        // The same port keeps its listener, and with it the peers waiting in its queue.
        if (listener && listenerPort == port)
            listening = listener;
        else
            otherPort.swap(listener);
    }
    if (otherPort) {
        otherPort->shutdown();
        otherPort = nullptr;
    }
    if (!listening) {
        std::shared_ptr<orvSocket> fresh = newSocket();
        if (port > 0 && port < 65536 && portTaken(port)) {
            orv_warning("Live link off: port %d is in use, most likely by another running Prismel; choose another "
                        "\"Live Linking Network Port\" in Preferences > Advanced (or start with -linkport)\n",
                        port);
        } else if (!fresh->listen_to(port, true, orvSocket::live_link_address)) {
            orv_warning("Port %d is not available (use -p to change the port number)\n", port);
        } else {
            std::lock_guard<std::mutex> guard(socketMutex);
            // A close() that came meanwhile found nothing to shut down: it still wins.
            if (!stop.load(std::memory_order_acquire)) {
                listener = fresh;
                listenerPort = port;
                listening = fresh;
            }
        }
    }
    std::shared_ptr<orvSocket> peer = newSocket();
    bool connected = false;
    // A listener closed or destroyed from another thread ends the wait like the stop flag.
    while (listening && !stop.load(std::memory_order_acquire) && currentListener() == listening) {
        if (listening->accept_peer(*peer, acceptRoundMs)) {
            connected = true;
            break;
        }
        orv_vnote("No connection on port %d (%d)\n", port, int(stop.load(std::memory_order_acquire)));
    }
    if (connected) {
        std::lock_guard<std::mutex> guard(socketMutex);
        // A close() that came while the peer was being accepted still wins.
        if (!stop.load(std::memory_order_acquire) && listener == listening) {
            socket = peer;
            return true;
        }
    }
    return false;
}

long long PLiveLinkConnection::transferDeadline(std::int64_t bytes) const
{
    // Well past the silence limit: a peer that only went quiet is told so, not called slow.
    return orvSocket::now_ms() + 2 * std::int64_t(transferTimeoutMs) + bytes * 1000 / minimumTransferRate;
}

char *PLiveLinkConnection::receive()
{
    const std::shared_ptr<orvSocket> connection = currentSocket();
    if (!connection) return nullptr;
    // Until the handshake is done its one deadline holds, however the bytes trickle in.
    const bool limitedByHandshake = !handshakeDone && handshakeDeadline > 0;
    connection->set_read_timeout(limitedByHandshake ? 0 : handshakeDone ? transferTimeoutMs : handshakeTimeoutMs);
    connection->set_read_deadline(handshakeDone ? transferDeadline(headSize) : handshakeDeadline);
    const int got = connection->read_n(packetBuffer, headSize);
    if (got == orvSocket::timed_out) {
        orv_warning("The live link peer sent nothing for %g s: connection dropped\n",
                    (handshakeDone ? transferTimeoutMs : handshakeTimeoutMs) / 1000.0);
        return nullptr;
    }
    if (got == orvSocket::past_deadline) {
        if (handshakeDone)
            orv_warning("The live link peer sent a packet head slower than %lld bytes/s: connection dropped\n",
                        static_cast<long long>(minimumTransferRate));
        else
            orv_warning("The live link peer sent no complete handshake within %g s: connection dropped\n",
                        handshakeTimeoutMs / 1000.0);
        return nullptr;
    }
    if (got < headSize) {
        if (got != -1) orv_warning("Failed receiving %d bytes\n", headSize);
        return nullptr;
    }
    const std::int32_t id = int32At(packetBuffer);
    const std::int32_t length = int32At(packetBuffer + 4);
    // Nothing after a lying length can be trusted to start a packet.
    if (length < 0 || length > maxPayload) {
        orv_warning("Invalid live link packet length %d (id = %d)\n", length, id);
        return nullptr;
    }
    if (length <= shortPayload) {
        packetBuffer[8 + length] = 0;
        return packetBuffer;
    }
    // Read in growing blocks: the buffer follows what arrived, not what the head declared.
    const std::int64_t want = 8 + std::int64_t(length);
    std::int64_t capacity = std::min<std::int64_t>(want, firstReadBlock);
    // One byte more than the packet: the NUL that ends a text at the payload's end.
    char *packet = static_cast<char *>(orv_malloc(std::uint64_t(capacity) + 1));
    if (!packet) {
        orv_warning("Failed reading %d remaining bytes for packet %d\n", length - shortPayload, id);
        return nullptr;
    }
    std::memcpy(packet, packetBuffer, headSize);
    std::int64_t have = headSize;
    connection->set_read_deadline(handshakeDone ? transferDeadline(want - headSize) : handshakeDeadline);
    while (have < want) {
        if (have == capacity) {
            capacity = std::min(want, 2 * capacity);
            char *grown = static_cast<char *>(orv_realloc(packet, std::uint64_t(capacity) + 1));
            if (!grown) {
                orv_warning("Failed reading %d remaining bytes for packet %d\n", length - shortPayload, id);
                orv_free(packet);
                return nullptr;
            }
            packet = grown;
        }
        const int piece = int(capacity - have);
        const int got = connection->read_n(packet + have, piece);
        if (got != piece) {
            if (got == orvSocket::timed_out)
                orv_warning("The live link peer stopped in the middle of packet %d: connection dropped\n", id);
            else if (got == orvSocket::past_deadline && handshakeDone)
                orv_warning("The live link peer sent packet %d slower than %lld bytes/s: connection dropped\n", id,
                            static_cast<long long>(minimumTransferRate));
            else if (got == orvSocket::past_deadline)
                orv_warning("The live link peer sent no complete handshake within %g s: connection dropped\n",
                            handshakeTimeoutMs / 1000.0);
            else
                orv_warning("Failed reading %d remaining bytes for packet %d\n", length - shortPayload, id);
            orv_free(packet);
            return nullptr;
        }
        have += piece;
    }
    packet[8 + length] = 0;
    return packet;
}

bool PLiveLinkConnection::send(int id, const void *payload, int length)
{
    const std::shared_ptr<orvSocket> connection = currentSocket();
    if (!connection || length < 0 || length > maxPayload || (length > 0 && !payload)) return false;
    const int size = length < shortPayload ? headSize : length + 8;
    std::vector<char> packet(std::size_t(size), 0);
    putInt32(packet.data(), id);
    putInt32(packet.data() + 4, length);
    if (length > 0) std::memcpy(packet.data() + 8, payload, std::size_t(length));
    if (connection->write_n(packet.data(), size) <= 0) {
        orv_warning("Failed writing %d bytes (id = %d)\n", size, id);
        return false;
    }
    return true;
}

bool PLiveLinkConnection::openTransfer(std::string *errorText)
{
    if (errorText) errorText->clear();
    dropPendingPacket();
    handshakeDone = false;
    handshakeDeadline = orvSocket::now_ms() + handshakeTimeoutMs;
    for (;;) {
        char *packet = stop.load(std::memory_order_acquire) ? nullptr : receive();
        if (!packet) break;
        const int id = int32At(packet);
        if (id == 34) {
            const bool shaken = handshake(packet + 8, int32At(packet + 4), errorText);
            releasePacket(packet);
            if (!shaken) break;
            continue;
        }
        if (!handshakeDone) {
            // As in a transfer: what comes before the handshake is not the peer's scene.
            releasePacket(packet);
            continue;
        }
        if (packet == packetBuffer) {
            // The short packet must outlive the next read into the head buffer.
            pendingPacket = static_cast<char *>(orv_malloc(headSize + 1));
            if (!pendingPacket) break;
            std::memcpy(pendingPacket, packetBuffer, headSize + 1);
        } else {
            pendingPacket = packet;
        }
        return true;
    }
    if (handshakeDone && (!errorText || errorText->empty()))
        orv_warning("The live link peer closed without sending a scene\n");
    handshakeDone = false;
    closePeer();
    return false;
}

bool PLiveLinkConnection::dispatch(orvScene_api *target, std::string *errorText)
{
    scene = target;
    progressText = "Receiving Data";
    float fraction = 0.0f;
    if (errorText) errorText->clear();
    char *opened = pendingPacket;
    pendingPacket = nullptr;
    handshakeDone = opened != nullptr;
    if (!handshakeDone) handshakeDeadline = orvSocket::now_ms() + handshakeTimeoutMs;
    currentId = 0;
    refused = false;
    received = 0;
    releaseArray();
    for (;;) {
        char *packet = opened;
        opened = nullptr;
        if (!packet) packet = stop.load(std::memory_order_acquire) ? nullptr : receive();
        if (!packet) {
            if (scene) scene->progress("Done", 1.0f);
            closePeer();
            releaseArray();
            scene = nullptr;
            return true;
        }
        const int id = int32At(packet);
        const int length = int32At(packet + 4);
        bool goOn = true;
        received += std::max(headSize, 8 + length);
        if (received > transferBudget) {
            orv_warning("The live link transfer passed its budget of %lld MB: connection dropped\n",
                        static_cast<long long>(transferBudget >> 20));
            if (errorText)
                *errorText = "The live link transfer is larger than this machine can take ("
                             + std::to_string(transferBudget >> 20) + " MB)";
            releasePacket(packet);
            closePeer();
            releaseArray();
            scene = nullptr;
            return false;
        }
        if (id == 34) {
            goOn = handshake(packet + 8, length, errorText);
        } else if (handshakeDone && scene) {
            fraction += 0.01f;
            if (fraction > 1.0f) fraction = 0.0f;
            scene->progress(progressText.c_str(), fraction);
            if (id >= 1 && id <= 39) handlePacket(id, packet + 8, length);
            // The scene said why; what follows could only be refused in the same way.
            if (refused) goOn = false;
        }
        releasePacket(packet);
        if (!goOn) {
            closePeer();
            releaseArray();
            scene = nullptr;
            return false;
        }
        if (packetHandled) packetHandled();
    }
}

bool PLiveLinkConnection::handshake(const char *payload, int length, std::string *errorText)
{
    using namespace PDaemonProtocol;
    if (length < liveLinkIdentifierLength || std::memcmp(payload, liveLinkPluginIdentifier, liveLinkIdentifierLength) != 0) {
        char received[liveLinkIdentifierLength + 1] = {};
        std::memcpy(received, payload, std::size_t(std::min(length, liveLinkIdentifierLength)));
        orv_warning("Wrong link identifier (%s)\n", received);
        if (errorText) {
            // The peer's bytes, but never a line break or control character of theirs in the log.
            std::string shown(received);
            for (char &c : shown)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
            *errorText = "Wrong link identifier (" + shown + ")";
        }
        return false;
    }
    const std::int32_t version = length >= liveLinkIdentifierLength + 4 ? int32At(payload + liveLinkIdentifierLength) : 0;
    if (version != liveLinkVersion) {
        orv_warning("Incorrect link version\n");
        if (errorText) *errorText = "Incorrect link request version";
        return false;
    }
    char reply[liveLinkIdentifierLength + 8];
    std::memcpy(reply, liveLinkProgramIdentifier, liveLinkIdentifierLength);
    putInt32(reply + liveLinkIdentifierLength, 1);
    putInt32(reply + liveLinkIdentifierLength + 4, liveLinkProgramVersion);
    if (!send(34, reply, int(sizeof reply))) {
        orv_warning("Failed sending link handshake\n");
        if (errorText) *errorText = "Failed sending link handshake";
        return false;
    }
    handshakeDone = true;
    return true;
}

void PLiveLinkConnection::handlePacket(int id, char *payload, int length)
{
    // The text at the payload's start; receive() put a NUL behind every payload.
    const char *text = payload;
    auto withText = [&]() -> std::string { return "Receiving " + std::string(text, ::strnlen(text, 50)); };
    auto int32Payload = [&](std::int32_t &value) {
        if (length < 4) {
            ignored(id, "no value");
            return false;
        }
        value = int32At(payload);
        return true;
    };
    std::int32_t value = 0;
    switch (id) {
    case 1: progressText = withText(); scene->begin_object(text, 1); break;
    case 2: scene->end_object(); break;
    case 3: progressText = withText(); refused = scene->begin_group(text, 1) == ORV_ERR_LIMIT; break;
    case 4: refused = scene->begin_group(text, 0) == ORV_ERR_LIMIT; break;
    case 5: scene->end_group(); break;
    case 6: scene->begin_camera(text); break;
    case 7: scene->end_camera(); break;
    case 8: scene->begin_module(text); break;
    case 9: scene->end_module(); break;
    case 10: scene->begin_material(*text ? text : nullptr); break;
    case 11: scene->end_material(); break;
    case 12: scene->begin_transform(); break;
    case 13: scene->end_transform(); break;
    case 14: scene->begin_geometry(text, 1); break;
    case 15: scene->end_geometry(); break;
    case 16: scene->begin_instance(); break;
    case 17: scene->end_instance(); break;
    case 18: scene->begin_node(text, 1); break;
    case 19: scene->begin_node(text, 0); break;
    case 20: scene->end_node(); break;
    case 21: scene->node_parameters(text, 0); break;
    case 22: scene->begin_definition(0, text); break;
    case 23:
        scene->close_definition(1);
        currentId = scene->definition_number();
        break;
    case 24: scene->begin_nested(); break;
    case 25: scene->end_nested(); break;
    case 26: scene->attach(text, currentId); break;
    case 27: scene->begin_list(text); break;
    case 28: scene->end_list(); break;
    case 29: listItem(payload, length); break;
    case 30: scene->material_shader(0, currentId); break;
    case 31: typedParameter(payload, length); break;
    case 32: scene->reference(text, 0); break;
    case 33: if (int32Payload(value)) scene->index(value); break;
    case 35: if (int32Payload(value)) scene->flags(value); break;
    case 36: case 37: arrayChunk(id, payload, length); break;
    case 38: textAttribute(payload, length); break;
    case 39: scene->end_attribute(); break;
    default: break;
    }
}

void PLiveLinkConnection::listItem(const char *payload, int length)
{
    if (length < 4) return ignored(29, "no type");
    const std::int32_t type = int32At(payload);
    // A list holds single values: an array's value would be a pointer from outside.
    if (type & ORV_TYPE_ARRAY) return ignored(29, "array list items are not accepted");
    const std::int64_t at = valueOffsetAfterName(payload, length, 4);
    if (at > length) return ignored(29, "the value lies past the payload");
    if (type == ORV_TYPE_SHADER) {
        scene->list_item(type, &currentId);
        return;
    }
    if (type == ORV_TYPE_TEXT) {
        scene->list_item(type, payload + at);
        return;
    }
    // A copy: doubles may sit at any multiple of 4, and the engine reads whole values.
    alignas(16) char value[128] = {};
    const int size = valueSize(type);
    const std::int64_t available = length - at;
    if (size > available) return ignored(29, "the value lies past the payload");
    std::memcpy(value, payload + at, std::size_t(std::min<std::int64_t>(available, sizeof value)));
    scene->list_item(type, value);
}

void PLiveLinkConnection::typedParameter(char *payload, int length)
{
    if (length < 4) return ignored(31, "no type");
    const std::int32_t type = int32At(payload);
    const bool array = (type & ORV_TYPE_ARRAY) != 0;
    if (array && length < 8) return ignored(31, "no count");
    const int nameAt = array ? 8 : 4;
    if (nameAt > length) return ignored(31, "no name");
    const char *name = payload + nameAt;
    const std::int64_t at = valueOffsetAfterName(payload, length, nameAt);
    if (at > length) return ignored(31, "the value lies past the payload");
    const std::int64_t available = length - at;
    if (array) {
        const int elementType = type & ORV_TYPE_MASK;
        const std::int32_t count = int32At(payload + 4);
        // Text array elements are pointers: none may come from outside.
        if (elementType == ORV_TYPE_TEXT) return ignored(31, "text arrays are not accepted");
        if (count < 0 || std::int64_t(count) * arrayElementSizeOf(elementType) > available)
            return ignored(31, "the array count points past the payload");
        void *buffer = orv_malloc(std::uint64_t(available > 0 ? available : 1));
        if (!buffer) {
            orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(available >> 20));
            return;
        }
        std::memcpy(buffer, payload + at, std::size_t(available));
        orvArray_value handed{buffer, count, count};
        scene->parameter(name, type, &handed);
        return;
    }
    if (type == ORV_TYPE_SHADER) {
        scene->parameter(name, type, &currentId);
        return;
    }
    if (type == ORV_TYPE_TEXT) {
        if (available < 5) return ignored(31, "a text value shorter than 5 bytes");
        payload[length - 5] = 0;
        scene->parameter(name, type, payload + at);
        return;
    }
    alignas(16) char value[128] = {};
    if (valueSize(type) > available) return ignored(31, "the value lies past the payload");
    std::memcpy(value, payload + at, std::size_t(std::min<std::int64_t>(available, sizeof value)));
    scene->parameter(name, type, value);
}

void PLiveLinkConnection::arrayChunk(int id, const char *payload, int length)
{
    if (length < 16) return ignored(id, "no array head");
    const std::int32_t type = int32At(payload);
    const std::int32_t n = int32At(payload + 4);
    const std::int32_t s = int32At(payload + 8);
    const std::int32_t t = int32At(payload + 12);
    if (!(type & ORV_TYPE_ARRAY)) {
        orv_critical("Unsupported data received\n");
        return;
    }
    const int elementType = type & ORV_TYPE_MASK;
    if (elementType == ORV_TYPE_TEXT) return ignored(id, "text arrays are not accepted");
    if (s <= 0 || n <= 0 || n > t) return ignored(id, "bad array counts");
    // The engine reads whole elements of the type: smaller ones would be read past the end.
    if (s < arrayElementSizeOf(elementType)) return ignored(id, "array elements smaller than their type");
    const std::int64_t bytes = std::int64_t(t) * s;
    if (bytes > maxPayload) return ignored(id, "array larger than 256 MiB");
    const char *name = payload + 16;
    const std::int64_t at = valueOffsetAfterName(payload, length, 16);
    const std::int64_t chunkBytes = std::int64_t(n) * s;
    if (at > length || chunkBytes > length - at) return ignored(id, "the chunk lies past the payload");

    if (!arrayBuffer) {
        // As large as the chunk, growing with the chunks that follow: a declared total costs
        // nothing until its elements arrive.
        arrayBuffer = orv_malloc(std::uint64_t(chunkBytes > 0 ? chunkBytes : 1));
        if (!arrayBuffer) {
            orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(chunkBytes >> 20));
            return;
        }
        std::memcpy(arrayBuffer, payload + at, std::size_t(chunkBytes));
        arrayTotal = t;
        arrayFilled = n;
        arrayElementSize = s;
        arrayCapacity = n;
    } else if (s != arrayElementSize) {
        return ignored(id, "element size differs from the pending array's");
    } else if (std::int64_t(arrayFilled) + n <= arrayTotal) {
        if (arrayFilled + n > arrayCapacity) {
            const std::int32_t grown = std::int32_t(std::min<std::int64_t>(arrayTotal, std::max<std::int64_t>(
                                                                                          2 * std::int64_t(arrayCapacity), arrayFilled + n)));
            void *larger = orv_realloc(arrayBuffer, std::uint64_t(grown) * std::uint64_t(s));
            if (!larger) {
                orv_critical("Out of memory allocating %lu MB\n",
                             static_cast<unsigned long>((std::int64_t(grown) * s) >> 20));
                return;
            }
            arrayBuffer = larger;
            arrayCapacity = grown;
        }
        std::memcpy(static_cast<char *>(arrayBuffer) + std::int64_t(arrayFilled) * s, payload + at, std::size_t(chunkBytes));
        arrayFilled += n;
    }
    if (id == 37) {
        // The elements that arrived: a peer that declared more than it sent gets no padding
        // that it never paid for.
        orvArray_value handed{arrayBuffer, arrayFilled, arrayFilled};
        arrayBuffer = nullptr;
        arrayTotal = arrayFilled = arrayElementSize = arrayCapacity = 0;
        scene->parameter(name, type, &handed);
    }
}

void PLiveLinkConnection::textAttribute(const char *payload, int length)
{
    if (length < 4) return ignored(38, "no offset");
    const std::int32_t d = int32At(payload);
    if (d < 0 || std::int64_t(d) + 4 > length) return ignored(38, "the offset points past the payload");
    char *copy = orv_string_dup(payload + 4 + d);
    if (!copy) return;
    scene->text_attribute(payload + 4, copy);
}

void PLiveLinkConnection::releaseArray()
{
    orv_free(arrayBuffer);
    arrayBuffer = nullptr;
    arrayTotal = arrayFilled = arrayElementSize = arrayCapacity = 0;
}

void PLiveLinkConnection::close()
{
    // Under the mutex: listenAndAccept clears the flag there, and a flag cleared after the
    // shutdown would leave its accept loop waiting on a dead listener.
    std::shared_ptr<orvSocket> listening;
    {
        std::lock_guard<std::mutex> guard(socketMutex);
        stop.store(true, std::memory_order_release);
        if (socket) socket->shutdown();
        listening.swap(listener);
    }
    // Off means off: the peers queued on the listener are not served later.
    if (listening) listening->shutdown();
}

void PLiveLinkConnection::destroySocket()
{
    std::shared_ptr<orvSocket> last, listening;
    {
        std::lock_guard<std::mutex> guard(socketMutex);
        last.swap(socket);
        listening.swap(listener);
    }
    // A transfer still reading it on another thread keeps it until its read returns.
    if (last) last->shutdown();
    if (listening) listening->shutdown();
}

void PLiveLinkConnection::closePeer()
{
    std::shared_ptr<orvSocket> last;
    {
        std::lock_guard<std::mutex> guard(socketMutex);
        last.swap(socket);
    }
    if (last) last->shutdown();
}
