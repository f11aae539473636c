// The live link's connection over a real loopback socket: a plug-in stand-in sends packets,
// and a recording scene interface shows what reached the engine's side.
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "../common/engine_message_log.h"
#include "import/PDaemonProtocol.h"
#include "import/PLiveLinkConnection.h"
#include "import/PLiveLinkListenerThread.h"
#include <orv/memory.h>
#include "live_link_peer.h"
#include "recording_scene_api.h"

using namespace livelink;

namespace {

// The upper limit for one wait, 60 s at a time scale of 1. Tests normally go on as soon as the
// awaited event happens; the limit only turns a hang into a failure.
const auto waitTime = std::chrono::seconds(60 * PRISMEL_TEST_TIME_SCALE);

// Copies by length, so zero bytes inside a payload survive. Comparing as QByteArray also lets
// QCOMPARE print both sides when they differ.
QByteArray qbytes(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// One call as "entry 'text' a b" ("null" for an absent text).
QString describe(const RecordedCall &call)
{
    // Only the entry, the first text and the two numbers go into the line. The fields text2,
    // value, count, filled and fraction do not show here, so tests that depend on them compare
    // them separately.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(call.entry)
        .arg(call.textNull ? QStringLiteral("null") : "'" + QString::fromStdString(call.text) + "'")
        .arg(call.a)
        .arg(call.b);
}

QStringList describe(const std::vector<RecordedCall> &calls)
{
    QStringList out;
    for (const RecordedCall &call : calls) out << describe(call);
    return out;
}

std::string int32Bytes(std::int32_t value)
{
    std::string bytes;
    appendInt32(bytes, value);
    return bytes;
}

// The payload of a packet 29/31 by hand: type, name, value.
std::string typedPayload(std::int32_t type, const std::string &nameWithNul, const std::string &value)
{
    // The type is part of the string that gets aligned, so the value's offset counts from the
    // payload's start: 4 bytes of type and the 5 of "file" with its NUL make 9, and the value
    // begins at 12. The name goes in as given, which leaves the caller to bring the NUL.
    std::string payload = int32Bytes(type) + nameWithNul;
    alignTo4(payload);
    return payload + value;
}

std::string chunkPayload(std::int32_t type, std::int32_t n, std::int32_t s, std::int32_t t, const std::string &data)
{
    // The head is the type, the number of elements in this chunk (n), the bytes per element (s)
    // and the number of elements in the whole array (t). The arguments are written unchecked and
    // need not agree with data, which the malformed rows rely on.
    std::string payload = int32Bytes(type) + int32Bytes(n) + int32Bytes(s) + int32Bytes(t) + textBytes("vertices");
    alignTo4(payload);
    return payload + data;
}

// How many peers this process has accepted on port and still holds.
int acceptedPeers(int port)
{
    int n = 0;
    // Linux lists the open descriptors of the process here, one entry per number. The count
    // therefore sees the connection's sockets without asking the connection object.
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const int handle = name.toInt();
        // Starts as 1, so a descriptor counts as an accepted peer only after getsockopt() has said
        // that it is not listening.
        int listening = 1;
        socklen_t flagSize = sizeof listening;
        sockaddr_in local{}, remote{};
        socklen_t size = sizeof local, remoteSize = sizeof remote;
        // Leaves out files and pipes, for which the call fails, as well as descriptors closed
        // since the listing. The listener has to go too, because it shares its local port with the
        // sockets it accepted.
        if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0 || listening) continue;
        // An accepted socket keeps the listener's port as its local port. The test's own end of
        // the same connection has that port as its remote one, so it is not counted although it
        // lives in this process.
        if (::getsockname(handle, reinterpret_cast<sockaddr *>(&local), &size) != 0 || local.sin_family != AF_INET
            || ntohs(local.sin_port) != port)
            continue;
        // Succeeds only for a socket that still has a peer, which leaves out one that is bound but
        // not connected.
        if (::getpeername(handle, reinterpret_cast<sockaddr *>(&remote), &remoteSize) == 0) ++n;
    }
    return n;
}

// A peer that sends its bytes one at a time with a pause between them, on a thread of its
// own, until all are sent or the program has closed the connection.
class TricklingPeer
{
public:
    // The test connects this peer, and shakes hands if it needs to, before start(). From then on
    // the thread uses it, so the test should leave it alone until join() has returned.
    Peer peer;
    // Set on the sending thread and read by the test, hence atomic. It is final only after join():
    // until then false can also mean that the close has not been noticed yet.
    std::atomic<bool> closedByProgram{false};

    // Destroying a std::thread that is still joinable ends the program, so a test that returns
    // early on a failed check has to pass through here.
    ~TricklingPeer() { join(); }
    // Takes the bytes by value into the thread, so a temporary may be passed. The thread keeps a
    // pointer to this object, which must stay in place until join(). Start it once only: assigning
    // to a thread that is still running would end the program.
    void start(const std::string &bytes, std::chrono::milliseconds pause)
    {
        thread = std::thread([this, bytes, pause] {
            // Limits the sending as a whole, since a long text at 50 ms a byte would otherwise
            // outlast the test by far.
            const auto until = std::chrono::steady_clock::now() + waitTime;
            for (std::size_t k = 0; k < bytes.size() && std::chrono::steady_clock::now() < until; ++k) {
                // Waiting for the program's close takes the place of a sleep: it lasts up to one
                // pause and ends early when the close comes. A send that fails is taken as a close
                // as well.
                if (peer.closedByProgram(pause) || !peer.send(bytes.substr(k, 1))) {
                    closedByProgram = true;
                    return;
                }
            }
            // With the bytes sent or the time used up, the thread gives the program one more
            // waitTime to close; the result tells whether it did.
            closedByProgram = peer.closedByProgram(waitTime);
        });
    }
    void join()
    {
        // The check permits a second call: tests join explicitly before they read closedByProgram,
        // and the destructor then joins again.
        if (thread.joinable()) thread.join();
    }

private:
    std::thread thread;
};

// What one transfer gave.
struct Transfer {
    // What listenAndAccept() returned. When it is false, dispatch() was not called and result
    // keeps its false.
    bool accepted = false;
    bool result = false;
    // False when the worker was still busy after waitTime and run() had to close the connection to
    // end it. The other fields then describe a forced end.
    bool ended = false;
    std::string errorText;
    std::string reply;  // all the program sent to the peer
    // Counts the handled callback, which also comes for the handshake and for packets ignored
    // before it, so it can exceed the number of calls that reached the scene.
    int packetsHandled = 0;
};

} // namespace

// Lets std::string be a column type for addColumn() and QFETCH. The macro has to stand outside any
// namespace, and ahead of the code that uses the type as a column.
Q_DECLARE_METATYPE(std::string)

class TestLiveLink : public QObject
{
    Q_OBJECT

private:
    // Collects the library's messages for the whole run. init() empties it, so a count of 1 in a
    // test means one message within that test row.
    EngineMessageLog messages;
    // Filled on the thread that runs dispatch(). Where that is a worker, tests look at the calls
    // only after its future is ready.
    RecordingSceneApi scene;

    // Listens on a free loopback port, lets a peer connect and send bytes, then close its
    // sending side; dispatch runs on a thread of its own, as on the import worker.
    Transfer run(const std::string &bytes)
    {
        Transfer transfer;
        PLiveLinkConnection connection;
        // The callback runs on the worker, and the plain int is read only after the worker has
        // finished, so it needs no lock.
        connection.setPacketHandledCallback([&transfer] { ++transfer.packetsHandled; });
        const int port = freeLoopbackPort();
        // The worker holds references to transfer and connection, both local to this method, so
        // every way out has to wait for it first.
        auto done = std::async(std::launch::async, [&] {
            transfer.accepted = connection.listenAndAccept(port);
            // dispatch() is called without openTransfer() here, so it reads and answers the
            // handshake itself.
            if (transfer.accepted) transfer.result = connection.dispatch(&scene, &transfer.errorText);
        });
        Peer peer;
        // The worker may not have reached its listen call yet, so connecting gets a time limit.
        if (peer.connect(port, waitTime)) {
            peer.send(bytes);
            // Ends the sending direction only. The program finds the end of the stream behind the
            // last byte, while its answer can still be read on the same connection.
            peer.finishSending();
            // Everything the program answers, up to its close.
            transfer.reply = peer.receive(std::size_t(1) << 20, waitTime);
        }
        transfer.ended = done.wait_for(waitTime) == std::future_status::ready;
        if (!transfer.ended) {
            // Closing wakes a worker that is stuck in accept or in a read. The wait behind it is
            // still needed, because until the worker returns it may write to the locals of this
            // method.
            connection.close();
            done.wait();
        }
        return transfer;
    }

private slots:
    void initTestCase()
    {
        // The library is given the address of messages, so the registration holds for all tests
        // and has to be taken back in cleanupTestCase() before this object goes.
        orv_register_messages_class(&messages);
    }
    void cleanupTestCase()
    {
        orv_register_messages_class(nullptr);
    }
    void init()
    {
        // Qt Test calls init() before each test and before each row of a data table, so rows do
        // not see one another's calls. Loops inside one test have to clear by themselves, as
        // secondTransferOnTheSameConnection() does.
        scene.calls.clear();
        messages.clear();
    }

    void handshakeIsAnswered()
    {
        const Transfer transfer = run(handshake());
        QVERIFY(transfer.ended);
        QVERIFY(transfer.accepted);
        QVERIFY(transfer.result);
        QCOMPARE(transfer.errorText, std::string());
        const std::string &reply = transfer.reply;
        // A packet takes at least 64 bytes on the wire: 8 of head, for type and payload length,
        // and 56 of room for the payload. The answer uses only 24 of those 56.
        QCOMPARE(reply.size(), std::size_t(64));
        QCOMPARE(int32At(reply, 0), 34);
        // The 24 bytes are 16 of identifier and two 4-byte numbers, found at 8, 24 and 28 in the
        // packet.
        QCOMPARE(int32At(reply, 4), 24);
        QCOMPARE(reply.substr(8, 16), std::string(PDaemonProtocol::liveLinkProgramIdentifier));
        QCOMPARE(int32At(reply, 24), 1);
        QCOMPARE(int32At(reply, 28), 0x04003012);
        // What lies behind the payload, bytes 32 to 63, has to be zero and not left-over memory.
        QCOMPARE(reply.substr(32), std::string(32, '\0'));
        // Nothing reached the scene but the end of the transfer.
        QCOMPARE(describe(scene.calls), QStringList{"67 'Done' 0 0"});
        QCOMPARE(scene.calls.back().fraction, 1.0f);
    }

    void packetsBeforeTheHandshakeAreIgnored()
    {
        // The same three packets go out on both sides of the handshake, so a call caused by the
        // first group would show as a duplicate.
        const std::string group = textPacket(BeginGroup, "Part") + intPacket(Index, 3) + packet(EndGroup);
        const Transfer transfer = run(group + handshake() + group);
        QVERIFY(transfer.result);
        QCOMPARE(describe(scene.sceneCalls()), (QStringList{"11 'Part' 1 0", "70 null 3 0", "12 null 0 0"}));
        // Progress for the three packets after the handshake, then the end.
        QCOMPARE(scene.calls.size(), std::size_t(3 * 2 + 1));
        // Three ignored packets, the handshake and three handled ones: the callback also fires for
        // packets that have no effect on the scene.
        QCOMPARE(transfer.packetsHandled, 7);
    }

    void failedHandshakeEndsTheTransfer_data()
    {
        QTest::addColumn<std::string>("request");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("warning");
        QTest::newRow("version 2") << handshake(2) << "Incorrect link request version" << "Incorrect link version\n";
        QTest::newRow("version 0") << handshake(0) << "Incorrect link request version" << "Incorrect link version\n";
        // The payload ends behind the identifier. A missing version is refused with the same words
        // as a wrong one, so the check must not read a number from beyond the payload.
        QTest::newRow("no version") << packet(Handshake, PDaemonProtocol::liveLinkPluginIdentifier)
                                    << "Incorrect link request version" << "Incorrect link version\n";
        QTest::newRow("wrong identifier") << handshake(1, "SOMEONE-ELSE-PLG") << "Wrong link identifier (SOMEONE-ELSE-PLG)"
                                          << "Wrong link identifier (SOMEONE-ELSE-PLG)\n";
        // A peer that sends the program's own identifier back is refused too: the two directions
        // use different ones.
        QTest::newRow("the program's own identifier")
            << handshake(1, PDaemonProtocol::liveLinkProgramIdentifier) << "Wrong link identifier (PRISMEL-LINK-APP)"
            << "Wrong link identifier (PRISMEL-LINK-APP)\n";
        // Seven characters where 16 are expected: the identifier is compared and reported as far
        // as it came.
        QTest::newRow("short identifier") << packet(Handshake, "PRISMEL") << "Wrong link identifier (PRISMEL)"
                                          << "Wrong link identifier (PRISMEL)\n";
        // A line break of the peer's never reaches the log as one.
        QTest::newRow("identifier with a line break") << handshake(1, "EVIL\n[C] FAKE-PL") << "Wrong link identifier (EVIL?[C] FAKE-PL)"
                                                      << "Wrong link identifier (EVIL\n[C] FAKE-PL)\n";
    }
    void failedHandshakeEndsTheTransfer()
    {
        QFETCH(std::string, request);
        QFETCH(QString, errorText);
        QFETCH(QString, warning);
        // The group behind the refused request shows that no further packet is handled: it would
        // otherwise appear in scene.calls.
        const Transfer transfer = run(request + textPacket(BeginGroup, "Part"));
        QVERIFY(transfer.ended);
        QVERIFY(transfer.accepted);
        // The connection was made, so accepted is true; the refusal shows in the result of
        // dispatch() and in its error text.
        QVERIFY(!transfer.result);
        QCOMPARE(QString::fromStdString(transfer.errorText), errorText);
        QCOMPARE(messages.count(warning.toStdString()), 1);
        // No answer, nothing for the scene, not even "Done".
        QCOMPARE(transfer.reply, std::string());
        QVERIFY(scene.calls.empty());
    }

    // Every packet of the table onto its entry of the scene interface, with its arguments.
    void packetReachesItsEntry_data()
    {
        // The number that opens a row's name is the packet type. The number that opens an expected
        // call is the scene entry it has to reach, followed by the text and the two arguments as
        // describe() writes them.
        QTest::addColumn<std::string>("packets");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("1 object") << textPacket(1, "Chair") << QStringList{"27 'Chair' 1 0"};
        QTest::newRow("2") << packet(2) << QStringList{"28 null 0 0"};
        QTest::newRow("3 group") << textPacket(3, "Part") << QStringList{"11 'Part' 1 0"};
        // Types 3 and 4 reach the same entry and differ in the first argument alone, 1 for saved
        // and 0 for unsaved. Types 18 and 19 form the same kind of pair.
        QTest::newRow("4 unsaved group") << textPacket(4, "Part") << QStringList{"11 'Part' 0 0"};
        QTest::newRow("5") << packet(5) << QStringList{"12 null 0 0"};
        QTest::newRow("6 camera") << textPacket(6, "Front") << QStringList{"40 'Front' 0 0"};
        QTest::newRow("7") << packet(7) << QStringList{"41 null 0 0"};
        QTest::newRow("8 module") << textPacket(8, "rtopt") << QStringList{"61 'rtopt' 0 0"};
        QTest::newRow("9") << packet(9) << QStringList{"62 null 0 0"};
        QTest::newRow("10 material") << textPacket(10, "Red") << QStringList{"20 'Red' 0 0"};
        // An empty name is passed on as a null pointer, not as an empty text.
        QTest::newRow("10 unnamed material") << textPacket(10, "") << QStringList{"20 null 0 0"};
        QTest::newRow("11") << packet(11) << QStringList{"21 null 0 0"};
        QTest::newRow("12") << packet(12) << QStringList{"23 null 0 0"};
        QTest::newRow("13") << packet(13) << QStringList{"24 null 0 0"};
        QTest::newRow("14 geometry") << textPacket(14, "triangles") << QStringList{"33 'triangles' 1 0"};
        QTest::newRow("15") << packet(15) << QStringList{"35 null 0 0"};
        QTest::newRow("16") << packet(16) << QStringList{"18 null 0 0"};
        QTest::newRow("17") << packet(17) << QStringList{"19 null 0 0"};
        QTest::newRow("18 node") << textPacket(18, "spin") << QStringList{"50 'spin' 1 0"};
        QTest::newRow("19 unsaved node") << textPacket(19, "spin") << QStringList{"50 'spin' 0 0"};
        QTest::newRow("20") << packet(20) << QStringList{"52 null 0 0"};
        QTest::newRow("21") << textPacket(21, "spin") << QStringList{"51 'spin' 0 0"};
        QTest::newRow("22 definition") << textPacket(22, "orv_metal") << QStringList{"55 'orv_metal' 0 0"};
        // One packet causes two calls: the definition is closed with 56 and its number is then
        // fetched with 58. The scene answers 7, which the later rows expect wherever the current
        // definition is used.
        QTest::newRow("23 closes and numbers") << packet(23) << QStringList{"56 null 1 0", "58 null 0 0"};
        QTest::newRow("24") << packet(24) << QStringList{"59 null 0 0"};
        QTest::newRow("25") << packet(25) << QStringList{"60 null 0 0"};
        QTest::newRow("26 attaches the current definition")
            << packet(23) + textPacket(26, "bump") << QStringList{"56 null 1 0", "58 null 0 0", "73 'bump' 7 0"};
        // With no definition closed so far the current number is 0, and the call is still made.
        QTest::newRow("26 before any definition") << textPacket(26, "bump") << QStringList{"73 'bump' 0 0"};
        QTest::newRow("27 list") << textPacket(27, "layers") << QStringList{"76 'layers' 0 0"};
        QTest::newRow("28") << packet(28) << QStringList{"77 null 0 0"};
        // Here the current definition arrives as the second number, while packet 26 passes it as
        // the first.
        QTest::newRow("30 assigns the current definition")
            << packet(23) + packet(30) << QStringList{"56 null 1 0", "58 null 0 0", "53 null 0 7"};
        QTest::newRow("32 reference") << textPacket(32, "Chair") << QStringList{"6 'Chair' 0 0"};
        // A negative value has to keep its sign on the way through.
        QTest::newRow("33 index") << intPacket(33, -12) << QStringList{"70 null -12 0"};
        // 0x41 is 65 in the decimal form that describe() writes.
        QTest::newRow("35 flags") << intPacket(35, 0x41) << QStringList{"71 null 65 0"};
        QTest::newRow("38 text attribute") << textAttribute("source file", "/models/chair.obj")
                                           << QStringList{"48 'source file' 0 0"};
        QTest::newRow("39") << packet(39) << QStringList{"49 null 0 0"};
        // Types on and beyond the ends of the range are skipped without a call, and the transfer
        // still succeeds.
        QTest::newRow("0 and 40 are not packets") << packet(0) + packet(40) + packet(-3) << QStringList{};
    }
    void packetReachesItsEntry()
    {
        QFETCH(std::string, packets);
        QFETCH(QStringList, calls);
        const Transfer transfer = run(handshake() + packets);
        QVERIFY(transfer.result);
        QCOMPARE(describe(scene.sceneCalls()), calls);
        // The attribute's second text is not part of describe(), so it gets a check of its own.
        // Reading back() is allowed because the comparison above has shown that there is a call.
        if (QByteArray(QTest::currentDataTag()).startsWith("38"))
            QCOMPARE(scene.sceneCalls().back().text2, std::string("/models/chair.obj"));
    }

    // The value behind a name starts at the name's end rounded up to 4 from the payload.
    void typedValues_data()
    {
        QTest::addColumn<std::string>("packets");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<std::string>("value");
        const float color[3] = {0.25f, 0.5f, 1.0f};
        const double vector[3] = {1.5, -2.0, 1e10};
        QTest::newRow("29 int, 3-character name: value at 8")
            << packet(ListItem, int32Bytes(typeInt) + std::string("abc\0", 4) + int32Bytes(42)) << 74 << QString()
            << typeInt << int32Bytes(42);
        QTest::newRow("29 int, 4-character name: value at 12")
            << packet(ListItem, int32Bytes(typeInt) + std::string("abcd\0\0\0\0", 8) + int32Bytes(43)) << 74
            << QString() << typeInt << int32Bytes(43);
        QTest::newRow("29 text") << listItem(typeText, "x", textBytes("layer 1")) << 74 << QString() << typeText
                                 << std::string("layer 1");
        // The packet carries 99 but the scene gets 7, the number of the definition closed just
        // before. The number in a reference is not used.
        QTest::newRow("29 reference is the current definition")
            << packet(CloseDefinition) + listItem(typeShader, "x", int32Bytes(99)) << 74 << QString() << typeShader
            << int32Bytes(7);
        // 4 bytes of type and 7 of name make 11, so the doubles start at 12. That is no multiple
        // of 8, so reading them must not count on the alignment of a double.
        QTest::newRow("29 vector at a multiple of 4 only")
            << listItem(typeVector, "abcdef", valueBytes(vector, 3)) << 74 << QString() << typeVector
            << valueBytes(vector, 3);
        QTest::newRow("31 int") << parameter(typeInt, "samples", int32Bytes(16)) << 72 << "samples" << typeInt
                                << int32Bytes(16);
        QTest::newRow("31 colour") << parameter(typeColor, "color", valueBytes(color, 3)) << 72 << "color" << typeColor
                                   << valueBytes(color, 3);
        QTest::newRow("31 vector") << parameter(typeVector, "position", valueBytes(vector, 3)) << 72 << "position"
                                   << typeVector << valueBytes(vector, 3);
        // Works only if the packet has five spare bytes behind the last letter, since the reader
        // cuts there. The row after this one shows the cut: "chair.objXXXX" has 13 bytes, 13 - 5 =
        // 8, and "chair.ob" is left.
        QTest::newRow("31 text") << textParameter("file", "chair.obj") << 72 << "file" << typeText
                                 << std::string("chair.obj");
        // The text is ended 5 bytes before the payload's end, whatever stands there.
        QTest::newRow("31 text ended 5 bytes before the end")
            << packet(Parameter, typedPayload(typeText, textBytes("file"), "chair.objXXXX")) << 72 << "file" << typeText
            << std::string("chair.ob");
        QTest::newRow("31 reference is the current definition")
            << packet(CloseDefinition) + parameter(typeShader, "shader", int32Bytes(99)) << 72 << "shader" << typeShader
            << int32Bytes(7);
    }
    void typedValues()
    {
        QFETCH(std::string, packets);
        QFETCH(int, entry);
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(std::string, value);
        const Transfer transfer = run(handshake() + packets);
        QVERIFY(transfer.result);
        const std::vector<RecordedCall> calls = scene.sceneCalls();
        QVERIFY(!calls.empty());
        const RecordedCall &call = calls.back();
        QCOMPARE(call.entry, entry);
        // Entry 74, the list item, gets no name from the link, so there is a name to compare for
        // entry 72 only.
        if (entry == 72) QCOMPARE(QString::fromStdString(call.text), name);
        QCOMPARE(call.a, type);
        // Compared as raw bytes, so numbers have to arrive bit for bit and not just within a
        // tolerance.
        QCOMPARE(qbytes(call.value), qbytes(value));
    }

    void arrayParameter()
    {
        const std::vector<float> uv{0, 0, 1, 0, 0.5f, 1};
        // The namespace has to be written out, because inside the class the plain name means this
        // test method. The count is 6 floats, not 3 pairs.
        const Transfer transfer = run(handshake() + livelink::arrayParameter(typeFloat, "uv", 6, valueBytes(uv.data(), 6)));
        QVERIFY(transfer.result);
        const std::vector<RecordedCall> calls = scene.sceneCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].entry, 72);
        QCOMPARE(calls[0].text, std::string("uv"));
        // An array travels under its element's type with the typeArray bit added, and the scene
        // receives that combined type.
        QCOMPARE(calls[0].a, typeFloat | typeArray);
        QCOMPARE(calls[0].count, 6);
        QCOMPARE(qbytes(calls[0].value), qbytes(valueBytes(uv.data(), 6)));
    }

    // Chunks of n elements: values 100, 101, ... in the order sent; the last one as 37 when
    // finished.
    void chunkedArrays_data()
    {
        QTest::addColumn<QList<int>>("chunks");
        // The total is what the chunks declare; filled is what should arrive. They differ in the
        // rows where chunks are missing or dropped.
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<int>("filled");
        QTest::addColumn<QList<int>>("elements");
        QTest::newRow("one chunk") << QList<int>{4} << 4 << true << true << 4 << QList<int>{100, 101, 102, 103};
        QTest::newRow("later chunks append") << QList<int>{2, 3, 1} << 6 << true << true << 6
                                             << QList<int>{100, 101, 102, 103, 104, 105};
        // Four of six elements came and no packet 37: nothing is handed over, not even in part,
        // when the stream ends.
        QTest::newRow("36 without 37 stays pending") << QList<int>{2, 2} << 6 << false << false << 0 << QList<int>{};
        QTest::newRow("fewer than the total: what arrived") << QList<int>{2} << 5 << true << true << 2
                                                            << QList<int>{100, 101};
        // The first chunk fills 4 of 6. The next, 104 to 106, would make 7 and is dropped whole;
        // the last one, 107 and 108, fits exactly and completes the array.
        QTest::newRow("a chunk past the total is ignored") << QList<int>{4, 3, 2} << 6 << true << true << 6
                                                           << QList<int>{100, 101, 102, 103, 107, 108};
        // 4 + 3 is past the total of 6, so the last chunk's elements are dropped. Its type still
        // ends the array, and the first four are handed over.
        QTest::newRow("a last chunk past the total still hands over")
            << QList<int>{4, 3} << 6 << true << true << 4 << QList<int>{100, 101, 102, 103};
    }
    void chunkedArrays()
    {
        QFETCH(QList<int>, chunks);
        QFETCH(int, total);
        QFETCH(bool, finished);
        QFETCH(bool, handedOver);
        QFETCH(int, filled);
        QFETCH(QList<int>, elements);
        std::string bytes = handshake();
        // Counts on across all chunks, including those the program will drop, so the values that
        // arrive show which chunks were kept.
        std::int32_t next = 100;
        for (qsizetype k = 0; k < chunks.size(); ++k) {
            std::vector<std::int32_t> values;
            for (int i = 0; i < chunks[k]; ++i) values.push_back(next++);
            // The flag makes the final chunk go out as packet 37. With finished false all chunks
            // go out as packet 36.
            const bool last = finished && k == chunks.size() - 1;
            bytes += livelink::arrayChunk(last, typeInt, "triangles", chunks[k], 4, total, valueBytes(values.data(), values.size()));
        }
        bytes += packet(EndGeometry);
        const Transfer transfer = run(bytes);
        QVERIFY(transfer.result);
        const std::vector<RecordedCall> calls = scene.sceneCalls();
        QCOMPARE(calls.back().entry, 35);  // the stream went on behind the array
        // The end of geometry accounts for one call, the array for the other. A pending array must
        // not add a call.
        QCOMPARE(calls.size(), std::size_t(handedOver ? 2 : 1));
        if (!handedOver) return;
        const RecordedCall &call = calls[0];
        QCOMPARE(call.entry, 72);
        QCOMPARE(call.text, std::string("triangles"));
        QCOMPARE(call.a, typeInt | typeArray);
        // The count handed to the scene is the number of elements that came, not the declared
        // total.
        QCOMPARE(call.count, filled);
        QCOMPARE(call.filled, filled);
        std::vector<std::int32_t> expected(elements.begin(), elements.end());
        QCOMPARE(qbytes(call.value), qbytes(valueBytes(expected.data(), expected.size())));
    }

    // Declared sizes cost nothing: four arrays that each declare 256 MiB and bring 192 bytes
    // are handed over as the 48 elements that came, and the memory they hold is what came.
    void declaredArraySizeIsNotAllocated()
    {
        std::string bytes = handshake();
        std::vector<std::int32_t> values(48);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::int32_t(i);
        // 67,108,864 elements of 4 bytes are 256 MiB exactly, the largest size the link takes. One
        // element more is refused, as a row of malformedPacketIsIgnored_data() shows.
        const std::int32_t declared = std::int32_t((std::int64_t(256) << 20) / 4);
        for (int k = 0; k < 4; ++k)
            bytes += livelink::arrayChunk(true, typeInt, "triangles", 48, 4, declared, valueBytes(values.data(), values.size()));
        const std::uint64_t before = orv_memory_in_use();
        std::uint64_t peak = before;
        // Measures inside the scene call, while the link still holds the array; after the transfer
        // the memory could already be released. The hook runs on the worker, so peak is read only
        // once run() has returned.
        scene.onParameter = [&] { peak = std::max(peak, orv_memory_in_use()); };
        const Transfer transfer = run(bytes);
        // The hook refers to locals of this method while scene lives on, so it has to go before
        // the first check that can leave the method.
        scene.onParameter = {};
        QVERIFY(transfer.result);
        const std::vector<RecordedCall> calls = scene.sceneCalls();
        QCOMPARE(calls.size(), std::size_t(4));
        for (const RecordedCall &call : calls) {
            QCOMPARE(call.count, 48);
            QCOMPARE(call.filled, 48);
            QCOMPARE(qbytes(call.value), qbytes(valueBytes(values.data(), values.size())));
        }
        // While an array was handed over, the link held no more than a few MiB of its own.
        QVERIFY2(peak - before < (std::uint64_t(8) << 20), qPrintable(QString::number(peak - before)));
    }

    // A transfer past its budget ends as failed with the reason, keeps what came before and
    // closes the link.
    void transferBudgetEndsTheTransfer()
    {
        PLiveLinkConnection connection;
        // Set before the worker starts, so the whole transfer is counted against 64 KiB.
        connection.setTransferBudget(64 * 1024);
        const int port = freeLoopbackPort();
        std::string errorText;
        auto served = std::async(std::launch::async, [&] {
            // The three steps share one connection and run in this order: accept a peer, let
            // openTransfer() take the handshake and the first packet, then dispatch the rest.
            return connection.listenAndAccept(port) && connection.openTransfer(&errorText)
                   && connection.dispatch(&scene, &errorText);
        });
        Peer peer;
        QVERIFY(peer.connect(port, waitTime));
        QVERIFY(peer.shakeHands(waitTime));
        // 2,000 packets of 64 bytes: 128 KiB, twice the budget; the program stops reading
        // half way, so the peer may see its sending fail.
        std::string bytes;
        for (int k = 0; k < 2000; ++k) bytes += textPacket(BeginGroup, "Part");
        peer.send(bytes);
        QVERIFY(peer.closedByProgram(waitTime));
        QVERIFY(served.wait_for(waitTime) == std::future_status::ready);
        QVERIFY(!served.get());
        // The text gives the budget in whole megabytes, and 64 KiB is less than one, hence the 0.
        QCOMPARE(errorText, std::string("The live link transfer is larger than this machine can take (0 MB)"));
        // 65,536 / 64 = 1,024 calls: the packets that fit the budget reach the scene, and the rest
        // of the 2,000 do not.
        QCOMPARE(int(scene.sceneCalls().size()), 64 * 1024 / 64);
    }

    void twoArraysInChunksOneAfterTheOther()
    {
        MeshScene mesh;
        // Neither 12 nor 6, the array counts checked below, is a multiple of 5, so both arrays end
        // in a shorter chunk.
        mesh.perChunk = 5;
        const Transfer transfer = run(handshake() + mesh.bytes());
        QVERIFY(transfer.result);
        // The second array must start afresh after the first was handed over. 32771 and 32774 are
        // the element types with the typeArray bit set, and the 7 near the end is the number of
        // the definition closed before it.
        const QStringList expected{"11 'Part' 1 0",      "27 'Mesh' 1 0",       "33 'triangles' 1 0",
                                   "72 'vertices' 32771 0", "72 'triangles' 32774 0", "35 null 0 0",
                                   "20 'Red' 0 0",       "55 'orv_metal' 0 0",  "72 'color' 1 0",
                                   "56 null 1 0",        "58 null 0 0",         "53 null 0 7",
                                   "21 null 0 0",        "28 null 0 0",         "12 null 0 0"};
        const std::vector<RecordedCall> calls = scene.sceneCalls();
        QCOMPARE(describe(calls), expected);
        // Calls 3, 4 and 8 of the list above are the vertices, the triangles and the colour. The
        // list does not show their contents, so these are compared here.
        QCOMPARE(calls[3].count, 12);
        QCOMPARE(calls[3].filled, 12);
        QCOMPARE(qbytes(calls[3].value), qbytes(valueBytes(mesh.vertices.data(), mesh.vertices.size())));
        QCOMPARE(calls[4].count, 6);
        QCOMPARE(qbytes(calls[4].value), qbytes(valueBytes(mesh.triangles.data(), mesh.triangles.size())));
        QCOMPARE(qbytes(calls[8].value), qbytes(valueBytes(mesh.color, 3)));
    }

    // Packets that lie about their contents: each is ignored (with a warning), and the
    // stream goes on with the next packet, an end of group.
    void malformedPacketIsIgnored_data()
    {
        QTest::addColumn<std::string>("bad");
        QTest::addColumn<QString>("warning");
        // Sixteen bytes, enough for four floats. The array rows declare counts or sizes that do
        // not match it.
        const std::string fourFloats(16, '\0');
        // A text is ended 5 bytes before the payload's end. With a value of only 4 bytes that
        // place would lie in front of the value, so the packet has to be refused.
        QTest::newRow("31 text value of 4 bytes")
            << packet(Parameter, typedPayload(typeText, textBytes("file"), std::string("abc\0", 4)))
            << "a text value shorter than 5 bytes";
        QTest::newRow("31 text value of none")
            << packet(Parameter, typedPayload(typeText, textBytes("file"), {})) << "a text value shorter than 5 bytes";
        // The value is 2 bytes long where an int needs 4.
        QTest::newRow("31 int cut short") << packet(Parameter, typedPayload(typeInt, textBytes("n"), "ab"))
                                          << "the value lies past the payload";
        // Without a NUL the name runs to the end of the payload, and no value is left behind it.
        QTest::newRow("31 name without NUL") << packet(Parameter, int32Bytes(typeInt) + "samples")
                                             << "the value lies past the payload";
        QTest::newRow("31 no type") << packet(Parameter, "ab") << "no type";
        // Five floats need 20 bytes and only 16 follow the name. The negative count in the next
        // row has to fail as well, although it is smaller than any limit.
        QTest::newRow("31 array count past the payload")
            << packet(Parameter, int32Bytes(typeFloat | typeArray) + int32Bytes(5) + std::string("uv\0\0", 4) + fourFloats)
            << "the array count points past the payload";
        QTest::newRow("31 negative array count")
            << packet(Parameter, int32Bytes(typeFloat | typeArray) + int32Bytes(-1) + std::string("uv\0\0", 4) + fourFloats)
            << "the array count points past the payload";
        QTest::newRow("31 text array") << packet(Parameter, int32Bytes(typeText | typeArray) + int32Bytes(2)
                                                               + std::string("uv\0\0", 4) + fourFloats)
                                       << "text arrays are not accepted";
        QTest::newRow("29 name without NUL") << packet(ListItem, int32Bytes(typeInt) + "abcd") << "the value lies past the payload";
        QTest::newRow("29 array type") << listItem(typeFloat | typeArray, "x", std::string(16, '\x41'))
                                       << "array list items are not accepted";
        // 64 bytes are too few for a matrix of the link, so the size check has to go by the type
        // and not by what came.
        QTest::newRow("29 matrix cut short")
            << packet(ListItem, typedPayload(typeMatrix, textBytes("m"), std::string(64, '\0')))
            << "the value lies past the payload";
        QTest::newRow("36 s = 0") << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, 4, 0, 4, fourFloats))
                                  << "bad array counts";
        QTest::newRow("36 s < 0") << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, 4, -4, 4, fourFloats))
                                  << "bad array counts";
        QTest::newRow("36 n = 0") << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, 0, 4, 4, fourFloats))
                                  << "bad array counts";
        QTest::newRow("36 n < 0") << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, -1, 4, 4, fourFloats))
                                  << "bad array counts";
        QTest::newRow("36 n > t") << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, 4, 4, 3, fourFloats))
                                  << "bad array counts";
        // (64 x 1,048,576 + 1) elements of 4 bytes are 4 bytes more than 256 MiB, the first size
        // past the limit for this element size.
        QTest::newRow("36 t x s above 256 MiB")
            << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, 1, 4, (64 << 20) + 1, fourFloats))
            << "array larger than 256 MiB";
        // 65,536 x 65,536 is 2 to the power of 32, which becomes 0 in 32 bits and would pass the
        // limit. The product has to be formed in a wider type.
        QTest::newRow("36 t x s above 32 bits")
            << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, 1, 65536, 65536, fourFloats))
            << "array larger than 256 MiB";
        // The declared total of 8 is in order, but 5 elements of 4 bytes need 20 bytes and the
        // packet brings 16.
        QTest::newRow("36 chunk past the payload")
            << packet(ArrayChunk, chunkPayload(typeFloat | typeArray, 5, 4, 8, fourFloats)) << "the chunk lies past the payload";
        // The four 1-byte elements fit the payload, yet a scene that reads them as floats would
        // need 16 bytes where the array holds 4.
        QTest::newRow("37 elements smaller than their type")
            << packet(ArrayLastChunk, chunkPayload(typeFloat | typeArray, 4, 1, 4, fourFloats))
            << "array elements smaller than their type";
        QTest::newRow("37 text array") << packet(ArrayLastChunk, chunkPayload(typeText | typeArray, 2, 8, 2, fourFloats))
                                       << "text arrays are not accepted";
        QTest::newRow("37 no head") << packet(ArrayLastChunk, int32Bytes(typeFloat | typeArray)) << "no array head";
        QTest::newRow("38 offset past the payload") << packet(TextAttribute, int32Bytes(40) + textBytes("source file"))
                                                    << "the offset points past the payload";
        // A signed comparison with the payload length alone would let -8 through, so offsets below
        // zero need a check of their own.
        QTest::newRow("38 negative offset") << packet(TextAttribute, int32Bytes(-8) + textBytes("source file"))
                                            << "the offset points past the payload";
        QTest::newRow("33 without its value") << packet(Index) << "no value";
    }
    void malformedPacketIsIgnored()
    {
        QFETCH(std::string, bad);
        QFETCH(QString, warning);
        // The end of group behind the bad packet is the probe: it arrives only if the reader
        // skipped exactly the bad packet's bytes.
        const Transfer transfer = run(handshake() + bad + packet(EndGroup));
        QVERIFY(transfer.ended);
        QVERIFY(transfer.result);
        // One call only, so the bad packet did not reach the scene even in part.
        QCOMPARE(describe(scene.sceneCalls()), QStringList{"12 null 0 0"});
        QVERIFY2(messages.containsPart(warning.toStdString()), qPrintable(warning));
        QCOMPARE(scene.calls.back().text, std::string("Done"));
    }

    void chunkWithoutArrayTypeIsUnsupported()
    {
        // The type lacks the typeArray bit. Such a chunk is reported as unsupported and skipped,
        // and the packet behind it is still handled.
        const Transfer transfer =
            run(handshake() + packet(ArrayChunk, chunkPayload(typeFloat, 4, 4, 4, std::string(16, '\0'))) + packet(EndGroup));
        QVERIFY(transfer.result);
        QCOMPARE(messages.count("Unsupported data received\n"), 1);
        QCOMPARE(describe(scene.sceneCalls()), QStringList{"12 null 0 0"});
    }

    void chunkOfAnotherElementSizeDoesNotJoinThePendingArray()
    {
        const std::string sixteen(16, '\1');
        // The first chunk starts an array of 4-byte elements. The second declares 12 bytes per
        // element and has to be left out, and the third, back at 4 bytes, joins the first and ends
        // the array.
        const Transfer transfer = run(handshake() + packet(ArrayChunk, chunkPayload(typeInt | typeArray, 1, 4, 4, sixteen))
                                      + packet(ArrayChunk, chunkPayload(typeInt | typeArray, 1, 12, 4, sixteen))
                                      + packet(ArrayLastChunk, chunkPayload(typeInt | typeArray, 1, 4, 4, sixteen)));
        QVERIFY(transfer.result);
        QVERIFY(messages.containsPart("element size differs"));
        const std::vector<RecordedCall> calls = scene.sceneCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        // The two elements that came, not the four declared.
        QCOMPARE(calls[0].count, 2);
        QCOMPARE(calls[0].filled, 2);
    }

    // A length that cannot be true leaves no way to find the next packet: the transfer ends.
    void lyingLengthEndsTheTransfer_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("negative") << -1;
        QTest::newRow("most negative") << int(0x80000000);
        // One byte past 256 MiB, the first length that is refused.
        QTest::newRow("above 256 MiB") << (256 << 20) + 1;
        QTest::newRow("largest") << 0x7fffffff;
    }
    void lyingLengthEndsTheTransfer()
    {
        QFETCH(int, length);
        // The group in front shows that earlier packets count. The end of group behind must not be
        // handled, because its place in the stream depends on the false length.
        const Transfer transfer = run(handshake() + packet(BeginGroup, textBytes("A")) + packetWithLength(Reference, length)
                                      + packet(EndGroup));
        QVERIFY(transfer.ended);
        // The transfer still counts as successful and reports "Done". That differs from a refused
        // handshake, after which dispatch() returns false.
        QVERIFY(transfer.result);
        QCOMPARE(describe(scene.sceneCalls()), QStringList{"11 'A' 1 0"});
        QVERIFY(messages.containsPart("Invalid live link packet length"));
        QCOMPARE(scene.calls.back().text, std::string("Done"));
    }

    // A text without its NUL ends at the payload's end, in short and long packets alike.
    void textWithoutNulEndsAtThePayloadsEnd_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("1") << 1;
        // 56 bytes are what the first 64 bytes of a packet hold besides the 8 of type and length.
        // From 57 on the rest takes a second read, so the rows around 56 cover both paths.
        QTest::newRow("55") << 55;
        QTest::newRow("56, the whole head") << 56;
        QTest::newRow("57") << 57;
        QTest::newRow("300") << 300;
    }
    void textWithoutNulEndsAtThePayloadsEnd()
    {
        QFETCH(int, length);
        std::string text;
        // Running letters make a lost, doubled or shifted character visible in the comparison.
        for (int i = 0; i < length; ++i) text.push_back(char('a' + i % 26));
        // Padding that is not zero must not lengthen a short text either.
        std::string bad = packet(Reference, text);
        // The payload starts at 8 behind type and length. For a text of 1 byte this fills bytes 9
        // to 63, so a reader that looks for a NUL beyond the payload would pick up the letters Z.
        for (std::size_t k = 8 + text.size(); k < bad.size(); ++k) bad[k] = 'Z';
        const Transfer transfer = run(handshake() + bad + packet(EndGroup));
        QVERIFY(transfer.result);
        const std::vector<RecordedCall> calls = scene.sceneCalls();
        QCOMPARE(calls.size(), std::size_t(2));
        QCOMPARE(calls[0].entry, 6);
        QCOMPARE(calls[0].text, text);
        QCOMPARE(calls[1].entry, 12);
    }

    // Payloads of 5, 56 and 57 bytes take 64, 64 and 65 bytes on the wire, both ways.
    void packetSizes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("wire");
        QTest::newRow("5") << 5 << 64;
        QTest::newRow("56") << 56 << 64;
        QTest::newRow("57") << 57 << 65;
        QTest::newRow("0") << 0 << 64;
        // 8 + 200 = 208: beyond 64 bytes a packet is as long as its head and payload, with no
        // padding.
        QTest::newRow("200") << 200 << 208;
    }
    void packetSizes()
    {
        QFETCH(int, length);
        QFETCH(int, wire);
        std::string payload;
        // The values run from 1 to 200 and leave out zero, so payload bytes cannot be mistaken for
        // the zero padding checked below.
        for (int i = 0; i < length; ++i) payload.push_back(char(1 + i % 200));

        // The program's send.
        {
            PLiveLinkConnection connection;
            const int port = freeLoopbackPort();
            auto accepted = std::async(std::launch::async, [&] { return connection.listenAndAccept(port); });
            Peer peer;
            QVERIFY(peer.connect(port, waitTime));
            QVERIFY(accepted.wait_for(waitTime) == std::future_status::ready);
            // The worker has to be done accepting before send() is called from this thread; only
            // then does the connection have a peer.
            QVERIFY(accepted.get());
            QVERIFY(connection.send(31, payload.data(), length));
            // Closes the connection so that the peer's receive() ends with what was sent instead
            // of waiting for more bytes until its time limit.
            connection.destroySocket();
            const std::string got = peer.receive(std::size_t(1) << 16, waitTime);
            QCOMPARE(int(got.size()), wire);
            QCOMPARE(int32At(got, 0), 31);
            QCOMPARE(int32At(got, 4), length);
            QCOMPARE(qbytes(got.substr(8, std::size_t(length))), qbytes(payload));
            // The rest of the 64 bytes has to be zero: 64 - 8 - 5 = 51 bytes for a payload of 5,
            // and none from 56 on.
            QCOMPARE(qbytes(got.substr(8 + std::size_t(length))), QByteArray(wire - 8 - length, '\0'));
        }
        // The program's receive of the same bytes stays in step with the packet behind.
        {
            // Confirms that the test's own packet() follows the same size rule; otherwise the
            // exchange below would say nothing about the program.
            QCOMPARE(int(packet(Reference, payload).size()), wire);
            const Transfer transfer = run(handshake() + packet(Reference, payload) + packet(EndGroup));
            QVERIFY(transfer.result);
            const std::vector<RecordedCall> calls = scene.sceneCalls();
            QCOMPARE(calls.size(), std::size_t(2));
            QCOMPARE(calls[0].entry, 6);
            // If the program read one byte too many or too few for the first packet, the end of
            // group would not be recognised.
            QCOMPARE(calls[1].entry, 12);
        }
    }

    void sendWithoutConnectionFails()
    {
        PLiveLinkConnection connection;
        // An object that has had no peer reports failure in both directions and does not block.
        QVERIFY(!connection.send(34, "x", 1));
        QVERIFY(!connection.receive());
    }

    // The peer goes away in the middle of a packet: what came before counts, and the
    // transfer ends as done.
    void peerClosingMidPacket_data()
    {
        QTest::addColumn<std::string>("cut");
        QTest::addColumn<QString>("warning");
        const std::string longPacket = textPacket(Reference, std::string(100, 'x'));
        // Text and NUL give a payload of 101 bytes. The first read of 64 holds 56 of them, which
        // leaves the 45 named in the warning; cut at 80, the packet brings only 16 of those.
        QTest::newRow("in the head") << textPacket(Reference, "Chair").substr(0, 30) << "Failed receiving 64 bytes\n";
        QTest::newRow("in the payload") << longPacket.substr(0, 80) << "Failed reading 45 remaining bytes for packet 32\n";
    }
    void peerClosingMidPacket()
    {
        QFETCH(std::string, cut);
        QFETCH(QString, warning);
        const Transfer transfer = run(handshake() + textPacket(BeginGroup, "Part") + cut);
        QVERIFY(transfer.ended);
        // A peer that disappears is an ordinary end: the result is true, the unfinished packet
        // reaches no entry, and "Done" is still reported.
        QVERIFY(transfer.result);
        QCOMPARE(describe(scene.sceneCalls()), QStringList{"11 'Part' 1 0"});
        QCOMPARE(messages.count(warning.toStdString()), 1);
        QCOMPARE(scene.calls.back().text, std::string("Done"));
        QCOMPARE(scene.calls.back().fraction, 1.0f);
    }

    void progressNamesWhatArrives()
    {
        const std::string longName(60, 'n');
        std::string bytes = handshake() + textPacket(BeginObject, "Chair") + packet(EndObject)
                            + textPacket(BeginGroup, longName) + packet(EndGroup);
        // The 120 extra packets take the progress past 1, so its restart is covered as well.
        for (int i = 0; i < 120; ++i) bytes += packet(BeginTransform);
        const Transfer transfer = run(bytes);
        QVERIFY(transfer.result);
        std::vector<RecordedCall> progress;
        for (const RecordedCall &call : scene.calls)
            if (call.entry == 67) progress.push_back(call);
        // Four packets around the two names, 120 transforms and the final "Done". The handshake
        // adds none.
        QCOMPARE(progress.size(), std::size_t(4 + 120 + 1));
        // Reported as each packet arrives, before it is handled.
        QCOMPARE(progress[0].text, std::string("Receiving Data"));
        // This is the report for the end of the object. The name from the packet before shows from
        // the next report on, because a report is made before its packet is handled.
        QCOMPARE(progress[1].text, std::string("Receiving Chair"));
        // The name sent has 60 letters and the report keeps 50 of them. The scene itself gets
        // longer names whole, as silentPeerIsDropped() shows with 100.
        QCOMPARE(progress[3].text, "Receiving " + std::string(50, 'n'));
        QCOMPARE(progress.back().text, std::string("Done"));
        QCOMPARE(progress.back().fraction, 1.0f);
        // A hundredth per packet, starting again from 0 past 1.
        QVERIFY(qAbs(progress[0].fraction - 0.01f) < 1e-6f);
        int restarts = 0;
        // Stops one short of the end, because the last report is "Done" with its fixed fraction of
        // 1 and not a step of a hundredth.
        for (std::size_t k = 1; k + 1 < progress.size(); ++k) {
            QVERIFY(progress[k].fraction >= 0.0f && progress[k].fraction <= 1.0f);
            if (progress[k].fraction < progress[k - 1].fraction) {
                ++restarts;
                QCOMPARE(progress[k].fraction, 0.0f);
            } else {
                // The tolerance is wider than for the first step because rounding errors add up
                // when a float is increased again and again.
                QVERIFY(qAbs(progress[k].fraction - progress[k - 1].fraction - 0.01f) < 1e-4f);
            }
        }
        // 124 steps of a hundredth pass 1 once and cannot reach it a second time.
        QCOMPARE(restarts, 1);
    }

    // The listener is on 127.0.0.1 only, and switching off from another thread ends its wait.
    void switchingOffEndsAWaitingAccept_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("close") << false;
        QTest::newRow("destroySocket") << true;
    }
    void switchingOffEndsAWaitingAccept()
    {
        QFETCH(bool, destroy);
        PLiveLinkConnection connection;
        const int port = freeLoopbackPort();
        auto accepted = std::async(std::launch::async, [&] { return connection.listenAndAccept(port); });
        // Waits until the port is listening. Closing earlier could hit a worker that has not
        // started to listen, and the test would not show that a waiting accept ends.
        QTRY_VERIFY_WITH_TIMEOUT(!listeningAddresses(port).empty(), 30000 * PRISMEL_TEST_TIME_SCALE);
        QCOMPARE(listeningAddresses(port), std::vector<std::string>{"127.0.0.1"});
        if (destroy) connection.destroySocket();
        else connection.close();
        QVERIFY(accepted.wait_for(waitTime) == std::future_status::ready);
        // An accept that was ended from outside reports false, as if no peer had come.
        QVERIFY(!accepted.get());
        // Both ways of switching off also give up the listening socket, so the port is free again.
        QVERIFY(listeningAddresses(port).empty());
        QVERIFY(!connection.receive());
    }

    // A transfer blocked on a silent peer ends when the link is switched off from another
    // thread, also when the socket is destroyed under it.
    void switchingOffEndsABlockedTransfer_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("close") << false;
        QTest::newRow("destroySocket") << true;
    }
    void switchingOffEndsABlockedTransfer()
    {
        QFETCH(bool, destroy);
        PLiveLinkConnection connection;
        const int port = freeLoopbackPort();
        std::string errorText;
        auto dispatched = std::async(std::launch::async, [&] {
            return connection.listenAndAccept(port) && connection.dispatch(&scene, &errorText);
        });
        Peer peer;
        QVERIFY(peer.connect(port, waitTime));
        QVERIFY(peer.shakeHands(waitTime));
        QVERIFY(peer.send(textPacket(BeginGroup, "Part")));
        // The peer keeps its end open: only close() can end the transfer now.
        QVERIFY(dispatched.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
        if (destroy) connection.destroySocket();
        else connection.close();
        QVERIFY(dispatched.wait_for(waitTime) == std::future_status::ready);
        // Switching off in the middle counts as the end of the transfer, not as an error: the
        // result is true and "Done" is the last call.
        QVERIFY(dispatched.get());
        QVERIFY(peer.closedByProgram(waitTime));
        QCOMPARE(scene.calls.back().text, std::string("Done"));
    }

    void portInUse()
    {
        PLiveLinkConnection first;
        PLiveLinkConnection second;
        const int port = freeLoopbackPort();
        auto waiting = std::async(std::launch::async, [&] { return first.listenAndAccept(port); });
        // The second connection may try only when the first one holds the port; otherwise the two
        // could change roles.
        QTRY_VERIFY_WITH_TIMEOUT(!listeningAddresses(port).empty(), 30000 * PRISMEL_TEST_TIME_SCALE);
        // Called on the test's own thread, so a call that waited instead of failing at once would
        // block the test.
        QVERIFY(!second.listenAndAccept(port));
        // Said once, in words that name the likely cause and the way out; not the bind error.
        QCOMPARE(messages.count(QStringLiteral("Live link off: port %1 is in use, most likely by another running "
                                               "Prismel; choose another \"Live Linking Network Port\" in "
                                               "Preferences > Advanced (or start with -linkport)\n")
                                    .arg(port)
                                    .toStdString()),
                 1);
        // The general message about the port must not come in addition to the specific one.
        QCOMPARE(messages.count(QStringLiteral("Cannot get port %1\n").arg(port).toStdString()), 0);
        // The first connection is still waiting for a peer. Without this close its worker would
        // not end, and destroying the future would block.
        first.close();
        QVERIFY(waiting.wait_for(waitTime) == std::future_status::ready);
        QVERIFY(!waiting.get());
    }

    // Only a peer that shook hands and then sent a packet opens a transfer: anything less never
    // reaches the scene, and the first packet is handed to the dispatch that follows.
    void transferOpensOnlyWithHandshakeAndData_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("warning");
        const std::string group = textPacket(BeginGroup, "Part") + packet(EndGroup);
        // A peer that leaves before its first byte is no fault worth a message, so the expected
        // warning is empty. One that leaves within a head does get a message.
        QTest::newRow("closes without a byte") << std::string() << false << QString();
        QTest::newRow("closes inside the first head") << handshake().substr(0, 20) << false << "Failed receiving 64 bytes\n";
        QTest::newRow("packets but no handshake") << group << false << QString();
        QTest::newRow("version 2") << handshake(2) + group << false << "Incorrect link version\n";
        QTest::newRow("wrong identifier") << handshake(1, "SOMEONE-ELSE-PLG") + group << false
                                          << "Wrong link identifier (SOMEONE-ELSE-PLG)\n";
        // The handshake is valid and is followed by the end of the stream. Opening needs a first
        // packet, so this peer must not start a transfer.
        QTest::newRow("handshake, then closes") << handshake() << false
                                                << "The live link peer closed without sending a scene\n";
        QTest::newRow("handshake and a short packet") << handshake() + group << true << QString();
        // The name needs more than the 56 bytes of the first read, so openTransfer() has to keep
        // the rest of the payload for dispatch() too.
        QTest::newRow("handshake and a long packet")
            << handshake() + textPacket(BeginGroup, std::string(100, 'p')) + packet(EndGroup) << true << QString();
    }
    void transferOpensOnlyWithHandshakeAndData()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, opens);
        QFETCH(QString, warning);
        PLiveLinkConnection connection;
        const int port = freeLoopbackPort();
        std::string errorText;
        auto opened = std::async(std::launch::async, [&] {
            return connection.listenAndAccept(port) && connection.openTransfer(&errorText);
        });
        Peer peer;
        QVERIFY(peer.connect(port, waitTime));
        QVERIFY(peer.send(bytes));
        peer.finishSending();
        QVERIFY(opened.wait_for(waitTime) == std::future_status::ready);
        QCOMPARE(opened.get(), opens);
        if (!warning.isEmpty()) QCOMPARE(messages.count(warning.toStdString()), 1);
        if (!opens) {
            // Let go at once, before any scene is touched.
            QVERIFY(peer.closedByProgram(waitTime));
            // The refused peer's socket is gone from the connection, so there is nothing left to
            // receive from.
            QVERIFY(!connection.receive());
            QVERIFY(scene.calls.empty());
            return;
        }
        // Runs on the test's thread after the worker has opened the transfer. The handshake and
        // the first packet have been read by then, and dispatch() has to begin with that packet.
        QVERIFY(connection.dispatch(&scene, &errorText));
        const QStringList calls = describe(scene.sceneCalls());
        // Two calls, the begin and the end of the group: the packet read by openTransfer() is
        // neither lost nor handled twice.
        QCOMPARE(calls.size(), 2);
        QVERIFY2(calls.front().startsWith("11 'P") || calls.front().startsWith("11 'ppp"), qPrintable(calls.front()));
        QCOMPARE(calls.back(), QStringLiteral("12 null 0 0"));
    }

    // A peer that goes silent is dropped after the read time-out, before its handshake and in
    // the middle of a transfer, with what it sent so far kept.
    void silentPeerIsDropped_data()
    {
        QTest::addColumn<bool>("shakesHands");
        QTest::newRow("before the handshake") << false;
        QTest::newRow("during the transfer") << true;
    }
    void silentPeerIsDropped()
    {
        QFETCH(bool, shakesHands);
        PLiveLinkConnection connection;
        // Both limits are in milliseconds: the first covers the handshake, the second the silence
        // during a transfer. They are short here because the test has to sit one of them out.
        connection.setReadTimeouts(200, 200);
        const int port = freeLoopbackPort();
        std::string errorText;
        auto served = std::async(std::launch::async, [&] {
            if (!connection.listenAndAccept(port) || !connection.openTransfer(&errorText)) return false;
            return connection.dispatch(&scene, &errorText);
        });
        Peer peer;
        QVERIFY(peer.connect(port, waitTime));
        if (shakesHands) {
            QVERIFY(peer.shakeHands(waitTime));
            QVERIFY(peer.send(textPacket(BeginGroup, "Part") + textPacket(BeginObject, std::string(100, 'o'))));
            // Half a packet, then nothing more.
            QVERIFY(peer.send(textPacket(Reference, std::string(100, 'x')).substr(0, 80)));
        }
        // The peer never closes: only the time-out can end the wait.
        QVERIFY(peer.closedByProgram(waitTime));
        QVERIFY(served.wait_for(waitTime) == std::future_status::ready);
        // Before the handshake a time-out means that no transfer opened, so the result is false.
        // Later it ends a transfer that keeps what it had, so the result is true.
        QCOMPARE(served.get(), shakesHands);
        if (shakesHands) {
            QCOMPARE(messages.count("The live link peer stopped in the middle of packet 32: connection dropped\n"), 1);
            QCOMPARE(describe(scene.sceneCalls()), (QStringList{"11 'Part' 1 0", "27 '" + QString(100, 'o') + "' 1 0"}));
        } else {
            QCOMPARE(messages.count("The live link peer sent no complete handshake within 0.2 s: connection dropped\n"),
                     1);
            QVERIFY(scene.calls.empty());
        }
    }

    // A peer that trickles bytes before its handshake is let go at the handshake's one
    // deadline, however often a byte comes; a plug-in that connected meanwhile waited in the
    // listener's queue and is served next: its mesh arrives.
    void tricklingPeerDoesNotHoldTheLink()
    {
        PLiveLinkConnection connection;
        // One second for the handshake and a minute of silence afterwards. Only the first limit
        // can end the trickling peer in time.
        connection.setReadTimeouts(1000, 60000);
        const int port = freeLoopbackPort();
        PLiveLinkListenerThread listener(&connection, port);
        TricklingPeer trickle;
        // However the test ends, the listener thread has ended before it goes.
        auto stop = qScopeGuard([&] {
            connection.close();
            while (!listener.wait(50)) connection.close();
        });
        listener.start();
        // Zeros: packets the program ignores until a handshake, a byte every 50 ms.
        QVERIFY(trickle.peer.connect(port, waitTime));
        // 65,536 bytes at 50 ms each would take nearly an hour. Even the first 64-byte packet
        // needs about 3.2 s, so the deadline of 1 s falls within it.
        trickle.start(std::string(1 << 16, '\0'), std::chrono::milliseconds(50));
        // The trickling peer has to be the accepted one before the plug-in connects; otherwise the
        // plug-in could be served first and the test would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(acceptedPeers(port) == 1, int(30000 * PRISMEL_TEST_TIME_SCALE));

        Peer plugin;
        QVERIFY(plugin.connect(port, waitTime));
        QVERIFY(plugin.send(handshake() + MeshScene().bytes()));
        plugin.finishSending();
        // The answer can come only when the trickling peer has been dropped and the plug-in taken
        // from the queue.
        const std::string reply = plugin.receivePacket(waitTime);
        QCOMPARE(int32At(reply, 0), int(Handshake));
        QVERIFY(listener.wait(QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(waitTime))));
        // The listener thread ends once a peer has opened a transfer, and accepted() tells this
        // end apart from being switched off.
        QVERIFY(listener.accepted());
        trickle.join();
        QVERIFY(trickle.closedByProgram);
        QCOMPARE(messages.count("The live link peer sent no complete handshake within 1 s: connection dropped\n"), 1);

        std::string errorText;
        // The listener has opened the transfer but left the scene alone; dispatch() is a separate
        // step, done here on the test's thread after the listener has ended.
        QVERIFY(connection.dispatch(&scene, &errorText));
        const QStringList calls = describe(scene.sceneCalls());
        QVERIFY2(calls.size() > 4, qPrintable(calls.join('\n')));
        QCOMPARE(calls.front(), QStringLiteral("11 'Part' 1 0"));
        int arrays = 0;
        for (const RecordedCall &call : scene.sceneCalls())
            if (call.entry == 72 && (call.text == "vertices" || call.text == "triangles")) {
                ++arrays;
                QCOMPARE(call.filled, call.text == "vertices" ? 12 : 6);
            }
        QCOMPARE(arrays, 2);
        connection.destroySocket();
    }

    // Bytes that trickle during the transfer end it at the packet's deadline, though each
    // comes well within the silence limit; what came before is kept.
    void tricklingTransferIsDropped_data()
    {
        QTest::addColumn<std::string>("whole");     // sent at once after the handshake
        QTest::addColumn<std::string>("trickled");  // then a byte every 50 ms
        QTest::addColumn<QString>("warning");
        // Two hundred letters and a NUL, well past the first read of 64 bytes. The cut at 70 below
        // sends the head whole and leaves the rest of the payload to trickle.
        const std::string reference = textPacket(Reference, std::string(200, 'x'));
        QTest::newRow("in a packet head") << textPacket(BeginGroup, "Part") << packet(EndGroup)
                                          << "The live link peer sent a packet head slower than 65536 bytes/s: "
                                             "connection dropped\n";
        QTest::newRow("in a payload") << textPacket(BeginGroup, "Part") + reference.substr(0, 70) << reference.substr(70)
                                      << "The live link peer sent packet 32 slower than 65536 bytes/s: connection "
                                         "dropped\n";
    }
    void tricklingTransferIsDropped()
    {
        QFETCH(std::string, whole);
        QFETCH(std::string, trickled);
        QFETCH(QString, warning);
        PLiveLinkConnection connection;
        // The handshake gets a minute so that it plays no part. The silence limit of 500 ms is ten
        // times the pause between two bytes, so it is the deadline of the packet that ends the
        // transfer.
        connection.setReadTimeouts(60000, 500);
        const int port = freeLoopbackPort();
        std::string errorText;
        auto served = std::async(std::launch::async, [&] {
            return connection.listenAndAccept(port) && connection.openTransfer(&errorText)
                   && connection.dispatch(&scene, &errorText);
        });
        TricklingPeer trickle;
        QVERIFY(trickle.peer.connect(port, waitTime));
        QVERIFY(trickle.peer.shakeHands(waitTime));
        QVERIFY(trickle.peer.send(whole));
        trickle.start(trickled, std::chrono::milliseconds(50));
        // If the deadline did not work, the worker would still be reading; closing lets get()
        // return and the checks below fail instead of hanging.
        if (served.wait_for(waitTime) != std::future_status::ready) connection.close();
        // Dropping a slow peer ends the transfer with true, and the group that was complete stays
        // in the scene.
        QVERIFY(served.get());
        trickle.join();
        QVERIFY(trickle.closedByProgram);
        QCOMPARE(messages.count(warning.toStdString()), 1);
        QCOMPARE(describe(scene.sceneCalls()), QStringList{"11 'Part' 1 0"});
    }

    // A plug-in that connects while another one's transfer runs waits in the listener's
    // queue, and once that transfer is over it is the next peer: never reset.
    void peerWaitingBehindATransferIsServedNext()
    {
        PLiveLinkConnection connection;
        // Raised on the worker by the callback and polled from the test's thread, hence atomic.
        std::atomic<int> packets{0};
        connection.setPacketHandledCallback([&packets] { ++packets; });
        const int port = freeLoopbackPort();
        RecordingSceneApi second;
        std::string errorText;
        auto served = std::async(std::launch::async, [&] {
            int transfers = 0;
            // One pass for each peer with a scene of its own, so a packet that went to the wrong
            // transfer would show up in the other list.
            for (RecordingSceneApi *target : {&scene, &second})
                if (connection.listenAndAccept(port) && connection.openTransfer(&errorText)
                    && connection.dispatch(target, &errorText))
                    ++transfers;
            return transfers;
        });
        Peer first;
        QVERIFY(first.connect(port, waitTime));
        QVERIFY(first.shakeHands(waitTime));
        QVERIFY(first.send(textPacket(BeginGroup, "First") + textPacket(BeginGroup, "More")));
        // A handled packet proves that the first peer is being served, so the second one has to
        // queue behind it.
        QTRY_VERIFY_WITH_TIMEOUT(packets.load() >= 1, int(30000 * PRISMEL_TEST_TIME_SCALE));

        Peer next;
        QVERIFY(next.connect(port, waitTime));
        QVERIFY(next.send(handshake() + textPacket(BeginGroup, "Next") + packet(EndGroup)));
        next.finishSending();
        // A queue length of 1 shows that the second peer is connected but not accepted while the
        // first transfer runs. Only then may the first peer end.
        QTRY_COMPARE_WITH_TIMEOUT(acceptQueueLength(port), 1, int(30000 * PRISMEL_TEST_TIME_SCALE));
        first.finishSending();
        QVERIFY(first.closedByProgram(waitTime));

        const std::string reply = next.receivePacket(waitTime);
        // The waiting peer sent its handshake long before it was accepted; the answer shows that
        // those bytes were kept.
        QCOMPARE(int32At(reply, 0), int(Handshake));
        if (served.wait_for(waitTime) != std::future_status::ready) connection.close();
        // Both transfers opened and were dispatched on one connection object.
        QCOMPARE(served.get(), 2);
        QCOMPARE(describe(scene.sceneCalls()), (QStringList{"11 'First' 1 0", "11 'More' 1 0"}));
        QCOMPARE(describe(second.sceneCalls()), (QStringList{"11 'Next' 1 0", "12 null 0 0"}));
        connection.destroySocket();
    }

    // The listener lets a refused peer go with its reason in the log (as a warning, through
    // Qt's messages, which the program's log takes from any thread), and waits for the next.
    void listenerLogsWhyAPeerWasRefused_data()
    {
        QTest::addColumn<std::string>("request");
        QTest::addColumn<QString>("logged");
        QTest::newRow("version 2") << handshake(2) << "Live link peer refused: Incorrect link request version";
        QTest::newRow("wrong identifier") << handshake(1, "SOMEONE-ELSE-PLG")
                                          << "Live link peer refused: Wrong link identifier (SOMEONE-ELSE-PLG)";
    }
    void listenerLogsWhyAPeerWasRefused()
    {
        QFETCH(std::string, request);
        QFETCH(QString, logged);
        PLiveLinkConnection connection;
        const int port = freeLoopbackPort();
        PLiveLinkListenerThread listener(&connection, port);
        // Connected before the thread starts, so that an early signal is not missed.
        QSignalSpy incoming(&listener, &PLiveLinkListenerThread::incomingLiveLinkData);
        // Has to be announced before the listener runs. Qt Test then fails the test if the message
        // does not come, which makes this the check of the log text.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(logged));
        listener.start();
        Peer peer;
        QVERIFY(peer.connect(port, waitTime));
        QVERIFY(peer.send(request + textPacket(BeginGroup, "Part")));
        peer.finishSending();
        QCOMPARE(peer.receive(std::size_t(1) << 20, waitTime), std::string());
        QVERIFY(peer.closedByProgram(waitTime));
        // The listener goes on listening; switching it off ends it, after the warning.
        QVERIFY(listener.isRunning());
        connection.close();
        QVERIFY(listener.wait(int(std::chrono::milliseconds(waitTime).count())));
        // The thread ended because it was switched off, not because a transfer opened, so
        // accepted() is false and the signal was not sent.
        QVERIFY(!listener.accepted());
        QCOMPARE(incoming.count(), 0);
    }

    // After one transfer the same connection object listens on and serves the next peer on
    // that port; another port gets a listener of its own, and the first one is closed.
    void secondTransferOnTheSameConnection()
    {
        PLiveLinkConnection connection;
        const int firstPort = freeLoopbackPort();
        int previous = -1;
        for (int round = 0; round < 3; ++round) {
            // init() runs once per test and not per round, so without this the second round would
            // find the first round's calls as well.
            scene.calls.clear();
            // Rounds 0 and 1 use the same port and round 2 a new one, which covers both keeping
            // the listener and replacing it.
            const int port = round < 2 ? firstPort : freeLoopbackPort();
            std::string errorText;
            auto dispatched = std::async(std::launch::async, [&] {
                return connection.listenAndAccept(port) && connection.dispatch(&scene, &errorText);
            });
            Peer peer;
            QVERIFY(peer.connect(port, waitTime));
            QVERIFY(peer.send(handshake() + textPacket(BeginGroup, "Part") + packet(EndGroup)));
            peer.finishSending();
            QVERIFY(dispatched.wait_for(waitTime) == std::future_status::ready);
            QVERIFY(dispatched.get());
            QCOMPARE(describe(scene.sceneCalls()), (QStringList{"11 'Part' 1 0", "12 null 0 0"}));
            // The listener stays open after a transfer, so a peer that comes between two rounds
            // would be queued and not refused.
            QCOMPARE(listeningAddresses(port), std::vector<std::string>{"127.0.0.1"});
            // Takes effect in the last round only: there the port has changed, and the old one
            // must no longer be listening.
            if (previous > 0 && previous != port) QVERIFY(listeningAddresses(previous).empty());
            previous = port;
        }
        // Ending a transfer keeps the listener, so it takes this call to give up the last port, as
        // the check below confirms.
        connection.destroySocket();
        QVERIFY(listeningAddresses(previous).empty());
    }
};

// The tests need an event loop and sockets but no windows, so a GUI-less application is enough and
// no display is required.
QTEST_GUILESS_MAIN(TestLiveLink)
#include "test_live_link.moc"
