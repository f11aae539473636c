// A stand-in for a modelling-program plug-in on the live link: builds packets (id, length,
// payload, zero padding to 64 bytes) and their payloads, and sends them over a real TCP
// connection to 127.0.0.1. Plain POSIX and std::string bytes, so that unit tests, the
// end-to-end tests, the fuzz target and the benchmark all can use it.
#pragma once

#include "import/PDaemonProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace livelink {

// The packet ids the plug-ins send (the values are the protocol's).
enum Packet : int {
    BeginObject = 1, EndObject = 2, BeginGroup = 3, BeginGroupUnsaved = 4, EndGroup = 5,
    BeginCamera = 6, EndCamera = 7, BeginModule = 8, EndModule = 9, BeginMaterial = 10,
    EndMaterial = 11, BeginTransform = 12, EndTransform = 13, BeginGeometry = 14, EndGeometry = 15,
    BeginInstance = 16, EndInstance = 17, BeginNode = 18, BeginNodeUnsaved = 19, EndNode = 20,
    NodeParameters = 21, BeginDefinition = 22, CloseDefinition = 23, BeginNested = 24,
    EndNested = 25, Attach = 26, BeginList = 27, EndList = 28, ListItem = 29, MaterialShader = 30,
    Parameter = 31, Reference = 32, Index = 33, Handshake = 34, Flags = 35, ArrayChunk = 36,
    ArrayLastChunk = 37, TextAttribute = 38, EndAttribute = 39,
};

constexpr int typeColor = 1, typeFloat = 3, typeVector = 5, typeInt = 6, typeBool = 7, typeMatrix = 9,
              typeText = 10, typeShader = 11, typeQuad = 15, typeArray = 0x8000;

// ---- bytes

inline void appendInt32(std::string &bytes, std::int32_t value)
{
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
}

inline std::int32_t int32At(const std::string &bytes, std::size_t offset)
{
    std::int32_t value = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Pads with zeros to a multiple of 4 from the payload start.
inline void alignTo4(std::string &bytes)
{
    while (bytes.size() % 4) bytes.push_back('\0');
}

inline std::string textBytes(const std::string &text)
{
    return text + std::string(1, '\0');
}

template <typename T>
std::string valueBytes(const T *values, std::size_t count)
{
    return std::string(reinterpret_cast<const char *>(values), count * sizeof(T));
}

// One packet as it goes on the wire: 8 + payload bytes, never fewer than 64.
inline std::string packet(int id, const std::string &payload = {})
{
    std::string bytes;
    appendInt32(bytes, id);
    appendInt32(bytes, std::int32_t(payload.size()));
    bytes += payload;
    if (bytes.size() < 64) bytes.resize(64, '\0');
    return bytes;
}

// A packet whose length field says something else than the bytes that follow.
inline std::string packetWithLength(int id, std::int32_t length, const std::string &payload = {})
{
    std::string bytes = packet(id, payload);
    std::memcpy(&bytes[4], &length, 4);
    return bytes;
}

inline std::string textPacket(int id, const std::string &text)
{
    return packet(id, textBytes(text));
}

inline std::string intPacket(int id, std::int32_t value)
{
    std::string payload;
    appendInt32(payload, value);
    return packet(id, payload);
}

inline std::string handshake(int version = PDaemonProtocol::liveLinkVersion,
                             const std::string &identifier = PDaemonProtocol::liveLinkPluginIdentifier)
{
    std::string payload = identifier.substr(0, 16);
    payload.resize(16, '\0');
    appendInt32(payload, version);
    return packet(Handshake, payload);
}

// Packet 29: type, name, the value at the name's end rounded up to 4.
inline std::string listItem(int type, const std::string &name, const std::string &value)
{
    std::string payload;
    appendInt32(payload, type);
    payload += textBytes(name);
    alignTo4(payload);
    return packet(ListItem, payload + value);
}

// Packet 31, a single value. Text values travel with 4 bytes behind their NUL (the program
// ends the text 5 bytes before the payload's end).
inline std::string parameter(int type, const std::string &name, const std::string &value)
{
    std::string payload;
    appendInt32(payload, type);
    payload += textBytes(name);
    alignTo4(payload);
    payload += value;
    if (type == typeText) payload += std::string(4, '\0');
    return packet(Parameter, payload);
}

inline std::string textParameter(const std::string &name, const std::string &text)
{
    return parameter(typeText, name, textBytes(text));
}

// Packet 31, an array of count elements of the element type.
inline std::string arrayParameter(int elementType, const std::string &name, std::int32_t count, const std::string &data)
{
    std::string payload;
    appendInt32(payload, elementType | typeArray);
    appendInt32(payload, count);
    payload += textBytes(name);
    alignTo4(payload);
    return packet(Parameter, payload + data);
}

// Packets 36/37: one chunk of n elements of size bytes of an array of total elements.
inline std::string arrayChunk(bool last, int elementType, const std::string &name, std::int32_t n, std::int32_t size,
                              std::int32_t total, const std::string &data)
{
    std::string payload;
    appendInt32(payload, elementType | typeArray);
    appendInt32(payload, n);
    appendInt32(payload, size);
    appendInt32(payload, total);
    payload += textBytes(name);
    alignTo4(payload);
    return packet(last ? ArrayLastChunk : ArrayChunk, payload + data);
}

// The whole array in chunks of at most perChunk elements (36 ..., then 37).
template <typename T>
std::string chunkedArray(int elementType, const std::string &name, const std::vector<T> &values, std::size_t perChunk)
{
    std::string bytes;
    const std::size_t total = values.size();
    for (std::size_t first = 0; first < total; first += perChunk) {
        const std::size_t n = std::min(perChunk, total - first);
        bytes += arrayChunk(first + n == total, elementType, name, std::int32_t(n), std::int32_t(sizeof(T)),
                            std::int32_t(total), valueBytes(values.data() + first, n));
    }
    return bytes;
}

// Packet 38: an attribute name and its text, the text at 4 + d.
inline std::string textAttribute(const std::string &name, const std::string &text)
{
    std::string payload;
    const std::string a = textBytes(name);
    appendInt32(payload, std::int32_t(a.size()));
    return packet(TextAttribute, payload + a + textBytes(text));
}

// ---- a small scene

// A group holding one object with one triangle mesh (vertices and triangles sent in chunks),
// a material with a colour, a float, a text and a reference parameter, and the material's
// shader assigned; perChunk elements go in each chunk.
struct MeshScene {
    std::string group = "Part";
    std::string object = "Mesh";
    std::string material = "Red";
    std::vector<float> vertices{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::vector<std::int32_t> triangles{0, 1, 2, 2, 1, 3};
    float color[3] = {0.8f, 0.1f, 0.1f};
    std::size_t perChunk = 4;

    std::string bytes() const
    {
        std::string out;
        out += textPacket(BeginGroup, group);
        out += textPacket(BeginObject, object);
        out += textPacket(BeginGeometry, "triangles");
        out += chunkedArray(typeFloat, "vertices", vertices, perChunk);
        out += chunkedArray(typeInt, "triangles", triangles, perChunk);
        out += packet(EndGeometry);
        out += textPacket(BeginMaterial, material);
        out += textPacket(BeginDefinition, "orv_metal");
        out += parameter(typeColor, "color", valueBytes(color, 3));
        out += packet(CloseDefinition);
        out += packet(MaterialShader);
        out += packet(EndMaterial);
        out += packet(EndObject);
        out += packet(EndGroup);
        return out;
    }
};

// Triangles of a grid of quads with at least the given number of triangles, for loads.
inline MeshScene gridScene(std::size_t triangleCount, std::size_t perChunk = 65536)
{
    MeshScene scene;
    std::size_t side = 1;
    while (2 * side * side < triangleCount) ++side;
    scene.vertices.clear();
    scene.triangles.clear();
    for (std::size_t y = 0; y <= side; ++y)
        for (std::size_t x = 0; x <= side; ++x) {
            scene.vertices.push_back(float(x) / float(side));
            scene.vertices.push_back(float(y) / float(side));
            scene.vertices.push_back(0.0f);
        }
    const auto at = [side](std::size_t x, std::size_t y) { return std::int32_t(y * (side + 1) + x); };
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            scene.triangles.insert(scene.triangles.end(), {at(x, y), at(x + 1, y), at(x, y + 1)});
            scene.triangles.insert(scene.triangles.end(), {at(x, y + 1), at(x + 1, y), at(x + 1, y + 1)});
        }
    scene.perChunk = perChunk;
    return scene;
}

// ---- the socket side

// A port on 127.0.0.1 that nothing listens on just now (the system's choice).
inline int freeLoopbackPort()
{
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(handle, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(handle);
    return port;
}

// The local addresses ("a.b.c.d") of this process's listening IPv4 sockets on port, read
// back from the sockets themselves.
inline std::vector<std::string> listeningAddresses(int port)
{
    std::vector<std::string> found;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder) return found;
    while (dirent *entry = ::readdir(folder)) {
        char *end = nullptr;
        const long handle = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end) continue;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockopt(int(handle), SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0 || !listening) continue;
        if (::getsockname(int(handle), reinterpret_cast<sockaddr *>(&address), &size) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        found.emplace_back(text);
    }
    ::closedir(folder);
    return found;
}

// How many connections wait in the queue of this process's listener on port, not yet
// accepted; -1 when nothing listens there.
inline int acceptQueueLength(int port)
{
    int waiting = -1;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder) return waiting;
    while (dirent *entry = ::readdir(folder)) {
        char *end = nullptr;
        const long handle = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end) continue;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockopt(int(handle), SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0 || !listening) continue;
        if (::getsockname(int(handle), reinterpret_cast<sockaddr *>(&address), &size) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        // For a listener the system counts its queue here.
        tcp_info info{};
        socklen_t infoSize = sizeof info;
        if (::getsockopt(int(handle), IPPROTO_TCP, TCP_INFO, &info, &infoSize) == 0) waiting = int(info.tcpi_unacked);
    }
    ::closedir(folder);
    return waiting;
}

class Peer {
public:
    Peer() = default;
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() { close(); }

    // Connects to 127.0.0.1:port, trying again every retry until the listener is there or
    // timeout ends.
    bool connect(int port, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                 std::chrono::milliseconds retry = std::chrono::milliseconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (;;) {
            close();
            handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (handle < 0) return false;
            if (::connect(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return true;
            if (std::chrono::steady_clock::now() > deadline) {
                close();
                return false;
            }
            // Nobody listens yet: the listener is still being set up.
            if (retry.count() > 0) std::this_thread::sleep_for(retry);
            else std::this_thread::yield();
        }
    }

    bool connected() const { return handle >= 0; }

    // False when the connection broke (the program ended the transfer).
    bool send(const std::string &bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t got = ::send(handle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            sent += std::size_t(got);
        }
        return true;
    }

    // Exactly n bytes, or fewer when the program closed or timeout passed.
    std::string receive(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (bytes.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd entry{handle, POLLIN, 0};
            const int ready = ::poll(&entry, 1, int(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char chunk[4096];
            const ssize_t got = ::recv(handle, chunk, std::min(sizeof chunk, n - bytes.size()), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            bytes.append(chunk, std::size_t(got));
        }
        return bytes;
    }

    // The program's answer to a handshake: one 64-byte packet.
    std::string receivePacket(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::string head = receive(64, timeout);
        if (head.size() < 64) return head;
        const std::int32_t length = int32At(head, 4);
        if (length > 56) head += receive(std::size_t(length - 56), timeout);
        return head;
    }

    // Sends a valid handshake; true when the program answers it as a version-1 link.
    bool shakeHands(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        if (!send(handshake())) return false;
        const std::string reply = receivePacket(timeout);
        return reply.size() == 64 && int32At(reply, 0) == Handshake && int32At(reply, 4) == 24
               && reply.compare(8, 16, PDaemonProtocol::liveLinkProgramIdentifier) == 0 && int32At(reply, 24) == 1;
    }

    // True when the program closed its end (all that is left to read is the end).
    bool closedByProgram(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{handle, POLLIN, 0};
            const int ready = ::poll(&entry, 1, int(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char byte[256];
            const ssize_t got = ::recv(handle, byte, sizeof byte, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
            if (got < 0 && errno != EINTR) return true;
        }
    }

    // The plug-in is done sending; the program sees the end of the stream.
    void finishSending()
    {
        if (handle >= 0) ::shutdown(handle, SHUT_WR);
    }

    void close()
    {
        if (handle >= 0) ::close(handle);
        handle = -1;
    }

private:
    int handle = -1;
};

} // namespace livelink
