// libFuzzer target: any bytes a live-link peer sends end in a finished or refused transfer,
// never a crash, an overread, a huge allocation or a leak. The bytes go over a real loopback
// connection into PLiveLinkConnection::dispatch, which feeds a recording scene interface that
// reads every value it is handed as the engine would. An even first byte puts a valid
// handshake in front, so that most inputs reach the packet table.
#include "fuzz_harness.h"
#include "../import/live_link_peer.h"
#include "../import/recording_scene_api.h"
#include "import/PLiveLinkConnection.h"

#include <cstdint>
#include <string>
#include <thread>

namespace {
int port = -1;
PLiveLinkConnection* connection = nullptr;
RecordingSceneApi* scene = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_engine();
    port = livelink::freeLoopbackPort();
    connection = new PLiveLinkConnection;
    scene = new RecordingSceneApi;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || port < 0) return 0;
    std::string bytes = (data[0] & 1) ? std::string() : livelink::handshake();
    bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    scene->calls.clear();
    std::string errorText;
    std::thread program([&] {
        if (connection->listenAndAccept(port)) connection->dispatch(scene, &errorText);
    });
    livelink::Peer peer;
    if (peer.connect(port, std::chrono::seconds(10), std::chrono::milliseconds(0))) {
        peer.send(bytes);
        peer.finishSending();
        peer.receive(std::size_t(1) << 20, std::chrono::seconds(10));
    } else {
        connection->close();
    }
    program.join();
    return 0;
}
