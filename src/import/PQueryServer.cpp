/*
 * Answers length-prefixed XML requests on loopback sockets and announces the query port to the
 * daemon. Bytes from a client gather in pending until a request is whole; its commands then move
 * to work, where continueClient answers them in order and sends one reply for the message. A
 * preview suspends its client's work while a thread renders; previewFinished, back on the GUI
 * thread, resumes it and then serves the waiting clients. Separately, the daemon socket goes
 * through connecting, handshake and instance record, with timed retries. finishPreview has to run
 * while the engine still exists.
 */
#include "import/PQueryServer.h"
#include "import/PQueryRequest.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "import/PDaemonProtocol.h"
#include "material_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <orv/core.h>
#include <orv/material.h>

#include <cstring>
#include <vector>

namespace {

// With the growing waits between them, ten refused starts span about 26 s before the server gives
// up.
constexpr int maximumDaemonStarts = 10;
constexpr int longestRetryMs = 5000;

// Lowest byte first whatever the machine's byte order: 258 (0x102) becomes 02 01 00 00. Used for
// the length before replies and instance records.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Needs at least four bytes; serveClient checks that first. The cast to quint8 matters where char
// is signed: a byte FF would otherwise widen to FFFFFFFF and overwrite the bytes above it.
quint32 readLittleEndian32(const QByteArray &bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(bytes[i])) << (8 * i);
    return value;
}

// %g keeps six significant digits and drops trailing zeros: 0.5 gives 0.5, 1234567 gives
// 1.23457e+06.
QString number(double value) { return QString::asprintf("%g", value); }

// Without a declaration the formatting writer starts with a line break of its own.
QByteArray finished(QByteArray xml)
{
    if (xml.startsWith('\n'))
        xml.remove(0, 1);
    return xml;
}

void writeVector(QXmlStreamWriter &xml, const char *name, const orvVector &v)
{
    xml.writeStartElement(QString::fromLatin1(name));
    xml.writeAttribute(QStringLiteral("x"), number(v.x));
    xml.writeAttribute(QStringLiteral("y"), number(v.y));
    xml.writeAttribute(QStringLiteral("z"), number(v.z));
    xml.writeEndElement();
}

// Null without a hub or a render context, as when the program is starting or closing. Callers
// check the result, except those that run only after previewRefusal has found a material, which
// proves the API and its scene exist.
orvRT_api *generalApi()
{
    PContext *hub = PContext::existingInstance();
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

} // namespace

PQueryServer::PQueryServer() : QObject(nullptr)
{
    // Started detached, so that the daemon lives on when this program ends.
    daemonStarter = [](const QString &program) { return QProcess::startDetached(program, {}); };
}

PQueryServer::~PQueryServer()
{
    // First, since the preview's thread uses this object and a QThread must not be destroyed while
    // it runs.
    finishPreview();
    stop();
    // Deleted with us rather than later: the event loop may not run again.
    delete server;
    server = nullptr;
    delete daemonSocket;
    daemonSocket = nullptr;
}

bool PQueryServer::start()
{
    if (server) {
        // The clients are the old server's children and go with it: forgotten here, so that
        // nothing touches them once they are deleted.
        for (QTcpSocket *client : std::as_const(clients)) {
            // Disconnected before closing: close() can emit disconnected, and clientDisconnected
            // would then change the list this loop walks.
            client->disconnect(this);
            client->close();
        }
        clients.clear();
        pending.clear();
        work.clear();
        waitingForPreview.clear();
        server->close();
        server->deleteLater();
    }
    server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, &PQueryServer::newConnection);
    daemonStarts = 0;
    retryDelayMs = 100;
    // Plug-ins on this machine only: nothing outside may read the scene.
    if (server->listen(QHostAddress::LocalHost, 0)) {
        qDebug().noquote() << "Query server is listening on port: " + server->serverAddress().toString() + ":"
                                  + QString::number(server->serverPort());
        // Only once the server listens, because the instance record carries its port. After a
        // failed listen the server object stays, but port() gives -1 and nothing is announced.
        startDaemonConnection();
        return true;
    }
    qWarning() << "Query server failed to listen on any port";
    return false;
}

void PQueryServer::stop()
{
    if (daemonSocket) {
        // Cut off first, or closing would run daemonDisconnected, which schedules a new connection
        // 500 ms later.
        daemonSocket->disconnect(this);
        daemonSocket->close();
        daemonSocket->deleteLater();
        daemonSocket = nullptr;
    }
    handshakeDone = false;
    if (server) {
        server->close();
        server->deleteLater();
        server = nullptr;
    }
    // A preview under way is not stopped here. Its client's work is gone after this, so
    // previewFinished drops the image; finishPreview is what ends the thread itself.
    for (QTcpSocket *client : clients) {
        client->disconnect(this);
        client->flush();
        client->close();
        client->deleteLater();
    }
    clients.clear();
    pending.clear();
    work.clear();
    waitingForPreview.clear();
}

int PQueryServer::port() const
{
    return server && server->isListening() ? int(server->serverPort()) : -1;
}

// ---- clients -------------------------------------------------------------------------------

void PQueryServer::newConnection()
{
    if (!server)
        return;
    QTcpSocket *client = server->nextPendingConnection();
    if (!client)
        return;
    qDebug() << "New client connected";
    connect(client, &QTcpSocket::disconnected, this, &PQueryServer::clientDisconnected);
    connect(client, &QTcpSocket::readyRead, this, &PQueryServer::clientReadyRead);
    clients.append(client);
}

// Forgets the socket in every collection that holds it. If its preview is rendering, the thread
// runs to its end and previewFinished finds no work to put the image in. Deletion is deferred
// because the socket is still emitting the signal that led here.
void PQueryServer::clientDisconnected()
{
    auto *client = qobject_cast<QTcpSocket *>(sender());
    if (!client)
        return;
    qDebug() << "Client disconnected";
    clients.removeAll(client);
    pending.remove(client);
    work.remove(client);
    waitingForPreview.removeAll(client);
    client->deleteLater();
}

void PQueryServer::clientReadyRead()
{
    auto *client = qobject_cast<QTcpSocket *>(sender());
    if (!client)
        return;
    qDebug() << "Receiving data from client";
    pending[client] += client->readAll();
    serveClient(client);
}

// Called when bytes arrive and again when a preview ends. A message is a four-byte little-endian
// length and that many bytes of XML: after 05 00 00 00 the buffer has to hold 9 bytes before the
// request is taken.
void PQueryServer::serveClient(QTcpSocket *client)
{
    QByteArray &buffer = pending[client];
    // A request may arrive in pieces: it is answered once it is whole, and the next one only
    // once the one before has had its reply.
    while (continueClient(client) && buffer.size() >= 4) {
        const quint32 length = readLittleEndian32(buffer);
        if (length > maximumRequest) {
            qWarning() << "Query request of" << length << "bytes is too large; closing the connection";
            pending.remove(client);
            client->close();
            return;
        }
        // The length check above has to come first: it keeps 4 + length, computed in 32 bits, from
        // wrapping round to a small number.
        if (buffer.size() < qsizetype(4 + length))
            return;
        const QByteArray request = buffer.mid(4, length);
        buffer.remove(0, 4 + qsizetype(length));
        // The loop condition calls continueClient before it looks at the buffer, so the message
        // inserted here is answered even when no further bytes are left. At this point the client
        // has no other work, as continueClient returned true.
        work.insert(client, Work{PQueryRequest::read(request), 0, {}});
    }
    // A client that keeps sending while its preview renders is not kept in memory for ever.
    if (buffer.size() > 4 * maximumRequest) {
        // Four times 1 MiB: requests sent ahead may queue up to 4 MiB. An unfinished request alone
        // cannot get here, as the loop returns while it waits for the rest. Once pending drops the
        // client, buffer refers to nothing and must not be used.
        qWarning() << "Query client sent too much while waiting for its reply; closing the connection";
        pending.remove(client);
        work.remove(client);
        client->close();
    }
}

// Goes on where the client's message stopped; true means nothing is outstanding and the next
// message may be taken. On false, next still points at the rendering command, so the following
// call meets it again.
bool PQueryServer::continueClient(QTcpSocket *client)
{
    auto found = work.find(client);
    if (found == work.end())
        return true;
    // Its image is still being rendered. previewFinished adds it to the replies and moves next on;
    // doing anything here would answer that command twice.
    if (client == previewClient)
        return false;
    Work &w = found.value();
    while (w.next < w.commands.size()) {
        const PQueryRequest &command = w.commands.at(w.next);
        if (command.kind == PQueryRequest::MaterialRendering) {
            // Checked before queueing, so a bad id or size is answered without waiting for a turn.
            // A client that waited is checked again when its turn comes, as the material may be
            // gone by then.
            const QByteArray refusal = previewRefusal(command.id, command.size);
            if (refusal.isEmpty()) {
                if (previewThread) {
                    // Every further piece of data from a waiting client leads here again; the test
                    // keeps it in the line once.
                    if (!waitingForPreview.contains(client))
                        waitingForPreview.append(client);
                    return false;
                }
                startPreview(client, command.id, command.size);
                return false;
            }
            w.replies += refusal;
        } else {
            w.replies += answerCommand(command);
        }
        ++w.next;
    }
    // Copied first, because erasing the entry destroys the Work that w refers to. All replies of a
    // message go out behind one length: two commands give one frame with both texts in a row. A
    // message without commands gets no frame at all.
    const QByteArray reply = w.replies;
    work.erase(found);
    if (!reply.isEmpty()) {
        client->write(littleEndian32(quint32(reply.size())) + reply);
        client->flush();
    }
    return true;
}

// Runs only after previewRefusal returned empty and while no other preview exists; the API, the
// scene and the material are used without a check. The client and the generation are set before
// the thread starts, so its result finds them in place.
void PQueryServer::startPreview(QTcpSocket *client, qint64 id, quint32 size)
{
    orvRT_api *api = generalApi();
    orvMaterial *material = orv_material_get(api->get_scene(), int(id));
    previewClient = client;
    previewCancelled.store(false, std::memory_order_release);
    const int generation = ++previewGeneration;
    // The real-time loop stays parked for the whole cycle, so what the window changes in the
    // scene meanwhile waits in the engine's queue.
    previewThread = QThread::create([this, api, material, size, generation] {
        // Four bytes a pixel, multiplied in qsizetype: size 512 needs 1,048,576 bytes. Size 0
        // skips the rendering and gives an image_data element without data.
        QByteArray pixels(qsizetype(size) * size * 4, '\0');
        if (size > 0 && !previewCancelled.load(std::memory_order_acquire)) {
            api->begin_material_preview(2);
            api->render_material_preview(material, int(size), int(size),
                                         reinterpret_cast<unsigned char *>(pixels.data()));
            api->end_material_preview();
        }
        QByteArray base64 = pixels.toBase64();
        // Queued to the GUI thread, the only one that touches the sockets, pending and work. The
        // encoding is done before that, so the window does not wait for it.
        QMetaObject::invokeMethod(
            this, [this, generation, base64] { previewFinished(generation, base64); }, Qt::QueuedConnection);
    });
    previewThread->start();
}

void PQueryServer::previewFinished(int generation, const QByteArray &base64)
{
    // If preview 3 is stopped after it posted its result and preview 4 has started since, the late
    // call still carries 3 and is ignored; otherwise it would wait for thread 4 and hand over the
    // wrong image.
    if (!previewThread || generation != previewGeneration)
        return; // stopped by finishPreview: its client gets no image
    // The result is posted from inside the thread, which may still be on its way out; it must have
    // ended before it is deleted.
    previewThread->wait();
    delete previewThread;
    previewThread = nullptr;
    QPointer<QTcpSocket> client = previewClient;
    // Cleared before serveClient is called, or continueClient would take the client for one whose
    // preview still renders and stop there.
    previewClient = nullptr;
    if (client && work.contains(client)) {
        QByteArray out;
        QXmlStreamWriter xml(&out);
        xml.setAutoFormatting(true);
        xml.writeStartElement(QStringLiteral("image_data"));
        xml.writeCharacters(QString::fromLatin1(base64));
        xml.writeEndElement();
        Work &w = work[client];
        w.replies += finished(out);
        ++w.next;
        // The same message may ask for another preview, which then starts at once, ahead of the
        // clients in line. That is why the loop below tests previewThread before it takes anyone.
        serveClient(client);
    }
    // The next client in line gets its turn.
    while (!previewThread && !waitingForPreview.isEmpty()) {
        // Taken out of the line before being served; serveClient puts it back if it has to wait
        // again. A client whose request is now refused starts no thread, so the loop moves on to
        // the next.
        QPointer<QTcpSocket> next = waitingForPreview.takeFirst();
        if (next && clients.contains(next.data()))
            serveClient(next);
    }
}

void PQueryServer::finishPreview()
{
    if (!previewThread)
        return;
    // Covers a thread that has not begun to render: it sees the flag and skips the engine. One
    // already past that test is ended by the stop requests below.
    previewCancelled.store(true, std::memory_order_release);
    orvRT_api *api = generalApi();
    // The preview clears a stop request when it starts: asked again until it has ended.
    while (!previewThread->wait(20)) {
        if (api && api->get_scene())
            orv_stop_request(api->get_scene());
    }
    delete previewThread;
    previewThread = nullptr;
    if (previewClient) {
        // Removed before the close, so that a clientDisconnected run by it finds nothing left to
        // answer.
        work.remove(previewClient);
        previewClient->close();
    }
    previewClient = nullptr;
}

QByteArray PQueryServer::answer(const QByteArray &request)
{
    QByteArray replies;
    for (const PQueryRequest &command : PQueryRequest::read(request))
        replies += answerCommand(command);
    return replies;
}

// Live clients reach this for everything but valid previews, which continueClient gives to the
// thread; the MaterialRendering case serves answer(), which renders in place. Replies to bad
// arguments and unknown commands are plain text, not XML.
QByteArray PQueryServer::answerCommand(const PQueryRequest &command)
{
    switch (command.kind) {
    case PQueryRequest::ActiveCamera: return activeCamera();
    case PQueryRequest::ObjectList: return objectList();
    case PQueryRequest::MaterialInfo: return materialInfo(command.id);
    case PQueryRequest::MaterialRendering: return materialRendering(command.id, command.size);
    case PQueryRequest::BadArguments: return command.problem;
    case PQueryRequest::Unknown: break;
    }
    qWarning() << "Unknown xml token";
    return QStringLiteral("Unknown command: %1").arg(command.name).toUtf8();
}

// Without a hub or camera the element keeps its shape, with default vectors in place of the
// camera's.
QByteArray PQueryServer::activeCamera() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    PContext *hub = PContext::existingInstance();
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    xml.writeStartElement(QStringLiteral("camera"));
    writeVector(xml, "position", camera ? camera->position() : orvVector());
    writeVector(xml, "direction", camera ? camera->direction() : orvVector());
    writeVector(xml, "up", camera ? camera->up() : orvVector());
    xml.writeEndElement();
    return finished(out);
}

// Walks the tree depth first. A hidden or deleted node writes no element of its own, but its
// children are still visited and land at the level above. An object's element is closed before its
// children, so they follow it as siblings.
void PQueryServer::writeNode(QXmlStreamWriter &xml, const PNode *node) const
{
    const bool listed = node->shown && !node->del;
    bool ownGroup = false;
    if (listed && node->kind == PNode::Object) {
        xml.writeStartElement(QStringLiteral("object"));
        xml.writeAttribute(QStringLiteral("name"), node->name);
        if (node->mat_id != -1)
            xml.writeAttribute(QStringLiteral("material_id"), QString::number(node->mat_id));
        xml.writeEndElement();
    } else if (listed && node->kind == PNode::Group) {
        xml.writeStartElement(QStringLiteral("group"));
        xml.writeAttribute(QStringLiteral("name"), node->name);
        ownGroup = true;
    }
    // Two or more children get a nameless group around them, decided by the first child alone. A
    // shown group G with two shown objects becomes a group named G, holding a nameless group,
    // holding the two objects. The size test also keeps front() off an empty list.
    const bool childGroup =
        node->children.size() >= 2 && node->children.front()->shown && !node->children.front()->del;
    if (childGroup)
        xml.writeStartElement(QStringLiteral("group"));
    for (const PNode *child : node->children)
        writeNode(xml, child);
    if (childGroup)
        xml.writeEndElement();
    if (ownGroup)
        xml.writeEndElement();
}

QByteArray PQueryServer::objectList() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("objects"));
    PContext *hub = PContext::existingInstance();
    if (hub && hub->sceneModel) {
        for (const PNode *node : hub->sceneModel->topNodes)
            writeNode(xml, node);
    }
    xml.writeEndElement();
    return finished(out);
}

QByteArray PQueryServer::materialInfo(qint64 id) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("material_info"));
    orvRT_api *api = generalApi();
    // The range is tested before the cast to int, which could turn 4294967297 into 1 and describe
    // another material.
    orvMaterial *material =
        api && api->get_scene() && id >= 0 && id <= INT_MAX ? orv_material_get(api->get_scene(), int(id)) : nullptr;
    if (!material) {
        xml.writeTextElement(QStringLiteral("error"), QStringLiteral("Could not find material_id: %1").arg(id));
    } else {
        orvMaterial_manager manager(PContext::existingInstance(), api);
        // Has to come before the calls below: they take no id and work on the material chosen
        // here.
        manager.edit_material(int(id), -1);
        xml.writeTextElement(QStringLiteral("name"), QString::fromUtf8(material->name ? material->name : ""));
        const char *shader = manager.shader_name();
        xml.writeTextElement(QStringLiteral("type"), QString::fromUtf8(shader ? shader : ""));
        manager.write_parameters(xml);
    }
    xml.writeEndElement();
    return finished(out);
}

// The gate for both ways of rendering. An empty result promises an API, a scene, a material and a
// size of at most 1024; size 0 passes. The order matters too: an unknown id is reported before an
// excessive size.
QByteArray PQueryServer::previewRefusal(qint64 id, quint32 size) const
{
    orvRT_api *api = generalApi();
    orvMaterial *material =
        api && api->get_scene() && id >= 0 && id <= INT_MAX ? orv_material_get(api->get_scene(), int(id)) : nullptr;
    QString error;
    if (!material)
        error = QStringLiteral("Could not find material: %1").arg(id);
    else if (size > maximumPreviewSize)
        // The buffer grows with the square of the size: a plug-in's typo must not take the memory.
        error = QStringLiteral("Size %1 is too large; previews are at most %2 pixels on a side")
                    .arg(size)
                    .arg(maximumPreviewSize);
    else
        return {};
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("image_data"));
    xml.writeTextElement(QStringLiteral("error"), error);
    xml.writeEndElement();
    return finished(out);
}

QByteArray PQueryServer::materialRendering(qint64 id, quint32 size) const
{
    const QByteArray refusal = previewRefusal(id, size);
    if (!refusal.isEmpty())
        return refusal;
    orvRT_api *api = generalApi();
    orvMaterial *material = orv_material_get(api->get_scene(), int(id));
    QByteArray pixels(qsizetype(size) * size * 4, '\0');
    if (size > 0) {
        api->begin_material_preview(2);
        api->render_material_preview(material, int(size), int(size), reinterpret_cast<unsigned char *>(pixels.data()));
        api->end_material_preview();
    }
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("image_data"));
    xml.writeCharacters(QString::fromLatin1(pixels.toBase64()));
    xml.writeEndElement();
    return finished(out);
}

// ---- daemon registration -------------------------------------------------------------------

void PQueryServer::setTitle(const QString &text)
{
    // The window may set the same title again; only a change is worth a record. Without a
    // connection the title is just kept and goes out with the next record.
    if (text == instanceTitle)
        return;
    instanceTitle = text;
    sendInstanceInformation();
}

QByteArray PQueryServer::instanceRecord() const
{
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartElement(QStringLiteral("prismel_instance"));
    xml.writeTextElement(QStringLiteral("title"), instanceTitle);
    xml.writeTextElement(QStringLiteral("version_major"), QStringLiteral("4"));
    xml.writeTextElement(QStringLiteral("version_minor"), QStringLiteral("3"));
    xml.writeTextElement(QStringLiteral("version_build"), QStringLiteral("18"));
    xml.writeTextElement(QStringLiteral("process_id"), QString::number(QCoreApplication::applicationPid()));
    xml.writeTextElement(QStringLiteral("livelink_port"), QString::number(liveLinkPort));
    xml.writeTextElement(QStringLiteral("query_port"), QString::number(port()));
    xml.writeEndElement();
    // The length counts the body's UTF-8 bytes, not its characters, so a title with an accent adds
    // two for that letter. The magic and the length itself are not included.
    return QByteArray(PDaemonProtocol::recordMagic, PDaemonProtocol::recordMagicLength)
           + littleEndian32(quint32(body.size())) + body;
}

void PQueryServer::startDaemonConnection()
{
    // A retry that was under way when the server stopped has nothing to announce.
    if (attempts > 10 || !server)
        return;
    if (daemonSocket) {
        // The old socket's late signals must not reach the slots, which act on whatever
        // daemonSocket points to by then.
        daemonSocket->disconnect(this);
        daemonSocket->deleteLater();
    }
    handshakeDone = false;
    const int daemonPort =
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon"))
            .value(QStringLiteral("daemon port"), PDaemonProtocol::defaultDaemonPort)
            .toInt();
    qDebug() << "Trying to connect to daemon on port " << daemonPort;
    daemonSocket = new QTcpSocket(this);
    connect(daemonSocket, &QTcpSocket::connected, this, &PQueryServer::sendInstanceInformation);
    connect(daemonSocket, &QTcpSocket::disconnected, this, &PQueryServer::daemonDisconnected);
    connect(daemonSocket, &QTcpSocket::readyRead, this, &PQueryServer::daemonReadyRead);
    connect(daemonSocket, &QTcpSocket::errorOccurred, this, &PQueryServer::daemonSocketError);
    // Returns at once; the signals carry on from here: connected leads to the handshake, a refusal
    // to daemonSocketError.
    daemonSocket->connectToHost(QHostAddress::LocalHost, quint16(daemonPort), QIODevice::ReadWrite);
}

void PQueryServer::sendInstanceInformation()
{
    if (!daemonSocket || daemonSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // Reached twice for each good connection: on connecting it sends the handshake, and after the
    // daemon's answer, with handshakeDone set, the record. Later title changes send just the
    // record again.
    if (handshakeDone) {
        attempts = 0;
        daemonSocket->write(instanceRecord());
    } else {
        ++attempts;
        daemonSocket->write(PDaemonProtocol::handshake, PDaemonProtocol::handshakeLength);
    }
    daemonSocket->flush();
}

void PQueryServer::daemonReadyRead()
{
    if (!daemonSocket || handshakeDone)
        return;
    // The answer may come in pieces; it is judged once it is whole.
    if (daemonSocket->bytesAvailable() < PDaemonProtocol::answerLength)
        return;
    const QByteArray reply = daemonSocket->read(PDaemonProtocol::answerLength);
    // The daemon has to repeat our handshake with the suffix behind it, byte for byte. On a
    // mismatch the close leads to daemonDisconnected, which drops the socket and tries again after
    // 500 ms.
    const QByteArray expected = QByteArray(PDaemonProtocol::handshake) + PDaemonProtocol::answerSuffix;
    if (reply == expected) {
        handshakeDone = true;
        sendInstanceInformation();
    } else {
        qWarning() << "Handshake with Prismel Daemon failed!";
        handshakeDone = false;
        daemonSocket->close();
    }
}

void PQueryServer::daemonSocketError(QAbstractSocket::SocketError error)
{
    // A refusal means nothing listens on the port, so starting the daemon can help. Other errors
    // start nothing; a lost connection is taken up by daemonDisconnected.
    if (error != QAbstractSocket::ConnectionRefusedError)
        return;
    qDebug() << "Connection refused. Try to start Prismel Daemon process.";
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    const QString program = QDir(folder).filePath(QStringLiteral("prismel_daemon"));
    // No retry is scheduled on this way out: without the program, registration rests until the
    // next start().
    if (!QFileInfo::exists(program)) {
        qWarning().noquote() << "Could not find and start: " + program;
        return;
    }
    // A daemon that never comes up is not started for ever.
    if (daemonStarts >= maximumDaemonStarts) {
        qWarning().noquote() << "Prismel Daemon did not start; giving up after" << daemonStarts << "tries";
        return;
    }
    ++daemonStarts;
    qDebug().noquote() << "Trying to start " + program;
    // The result is not needed: if the start failed, the retry is refused again and comes back
    // here as the next try.
    daemonStarter(program);
    qDebug() << "try reconnecting to daemon...";
    QTimer::singleShot(retryDelayMs, this, &PQueryServer::startDaemonConnection);
    // Gives a slow daemon more time at each try: waits of 100, 200, 400, 800, 1600 and 3200 ms,
    // then 5000 each.
    retryDelayMs = qMin(retryDelayMs * 2, longestRetryMs);
}

void PQueryServer::daemonDisconnected()
{
    qDebug() << "Lost connection to daemon";
    if (daemonSocket) {
        daemonSocket->disconnect(this);
        // Deferred, since the socket is still inside its own signal.
        daemonSocket->deleteLater();
        daemonSocket = nullptr;
    }
    handshakeDone = false;
    attempts = 0;
    qDebug() << "try reconnecting to daemon...";
    QTimer::singleShot(500, this, &PQueryServer::startDaemonConnection);
}
