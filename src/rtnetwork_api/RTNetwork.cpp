// The session master. Everything runs on the GUI thread; frame payloads arrive from the
// frame threads as queued signals.
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTSlave.h"
#include "rtnetwork_api/RTSlaveManager.h"

#include "engine/orvRT_api.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTWire.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstring>

// Drives a session spread over several slaves: calls become state packets that the manager
// broadcasts, and the bands coming back go to the frame buffer. frameId ties both directions
// together. Camera, region and resolution changes raise it through advanceFrame, and bands with a
// lower id are ignored. cameraInFlight and cameraPending throttle cameras, so a new one waits for
// a current band, a complete frame or a refresh tick. The usual order is listen, loadScene,
// slavesInitialized and then start, which closes the session to newcomers.
RTNetwork::RTNetwork(QObject* parent)
    : QObject(parent), manager(new RTSlaveManager(this)), buffer(new FrameBuffer(manager, this)),
      token(QRandomGenerator::system()->generate64())
{
    std::memset(static_cast<void*>(&camera), 0, sizeof camera);
    manager->setToken(token);
    manager->setAccepting(false);
    connect(&loadBalanceTimer, &QTimer::timeout, this, qOverload<>(&RTNetwork::refresh_loadbalance));
    connect(&refreshTimerObject, &QTimer::timeout, this, &RTNetwork::refreshTimer);
    connect(manager, &RTSlaveManager::statePacketAvailable, this, &RTNetwork::onSlaveStatePacket);
    connect(manager, &RTSlaveManager::framePacketAvailable, this, &RTNetwork::onSlaveFramePacket);
    connect(manager, &RTSlaveManager::slaveDisconnected, this, &RTNetwork::onSlaveDisconnected);
    connect(buffer, &FrameBuffer::newCompleteFrame, this, &RTNetwork::newCompleteFrame);
}

RTNetwork::~RTNetwork()
{
    // Disconnecting first keeps signals raised during the manager's deletion from reaching slots
    // of an object that is being destroyed. The null pointer then makes slaves() and serverPort()
    // answer with empty values.
    disconnect(manager, nullptr, this, nullptr);
    delete manager;
    manager = nullptr;
}

bool RTNetwork::listen(int port)
{
    return privateListen(port);
}

bool RTNetwork::privateListen(int port)
{
    // The range is checked before the cast, because 65536 would otherwise wrap to 0 and ask for an
    // arbitrary port.
    if (port < 0 || port > 65535 || !manager->listen(quint16(port))) {
        qCritical() << "Unable to listen to port";
        return false;
    }
    loadBalanceTimer.setSingleShot(true);
    listening = true;
    manager->setAccepting(true);
    return true;
}

quint16 RTNetwork::serverPort() const
{
    return manager ? manager->serverPort() : 0;
}

// Both steps belong together: the new id shuts out bands still on their way, and the cleared flags
// stop rows already received from counting towards the next complete frame.
void RTNetwork::advanceFrame()
{
    ++frameId;
    buffer->clearRows();
}

void RTNetwork::restartRefreshTimer(int ms)
{
    // In sync mode the timer fires once per start and further ticks come from newCompleteFrame;
    // otherwise it repeats every ms milliseconds.
    refreshTimerObject.setSingleShot(syncFrames);
    refreshTimerObject.start(ms);
}

void RTNetwork::loadScene(const QString& fileName)
{
    // Set before the broadcast, so that checkLoading is already armed when the first answer
    // arrives.
    loading = true;
    auto* packet = new RTStatePacket(1);
    (*packet)["filename"] = fileName;
    manager->broadcast(packet);
}

bool RTNetwork::setCamera(const PCameraRecord& c)
{
    // The newest camera overwrites one still waiting, so fast movement skips the views in between
    // instead of queuing them. False means that the camera was stored and will be sent later.
    camera = c;
    cameraKnown = true;
    if (cameraInFlight) {
        cameraPending = true;
        return false;
    }
    sendLastCamera();
    return true;
}

void RTNetwork::sendLastCamera()
{
    // Until the program gives a camera the slaves render one their scene holds; ours would be
    // all zeros and show nothing (a balance by frame rate before the view was moved), or the
    // one before a camera chosen by name.
    if (!cameraKnown) {
        cameraPending = false;
        return;
    }
    // The id has to rise before it is written into the packet; with the old id, bands of the
    // previous view would still be accepted.
    advanceFrame();
    auto* packet = new RTStatePacket(3);
    (*packet)["rt_cam"] = rtwire::encodeCamera(camera);
    (*packet)["rt_frame_id"] = quint32(frameId);
    manager->broadcast(packet);
    cameraPending = false;
    cameraInFlight = true;
    awaitingFrame = true;
    // Ticks come every 100 ms until the first complete frame of this camera sets them back to 500.
    restartRefreshTimer(100);
    // Each further camera restarts the 100 ms wait, so the balance runs once movement slows down.
    // The 2 second gap keeps the camera that a balance itself queues from soon starting another
    // one. lastBalance is invalid until a first balance has run.
    if (autoLoadBalance && lastBalance.isValid() && lastBalance.elapsed() > 2000)
        loadBalanceTimer.start(100);
}

void RTNetwork::setCameraByName(const QString& name)
{
    advanceFrame();
    // The slaves now look through a camera of their scene; ours is the one before it.
    cameraKnown = false;
    cameraPending = false;
    // A setCamera that follows at once is held back until a band with this id arrives or a refresh
    // tick sends it.
    cameraInFlight = true;
    auto* packet = new RTStatePacket(21);
    (*packet)["cam_name"] = name;
    (*packet)["rt_frame_id"] = quint32(frameId);
    manager->broadcast(packet);
}

// No new frame id is taken here, so bands already on their way stay valid. The mask and item also
// travel as words of their own, because the slave needs them to decode the settings.
void RTNetwork::setSettings(const orvRT_settings& settings, qint32 mask, qint32 item)
{
    auto* packet = new RTStatePacket(4);
    (*packet)["settings"] = rtwire::encodeSettings(settings, mask, item);
    (*packet)["flags"] = rtwire::encodeWord(mask);
    (*packet)["flags2"] = rtwire::encodeWord(item);
    manager->broadcast(packet);
}

void RTNetwork::setResolution(quint32 width, quint32 height)
{
    advanceFrame();
    imageWidth = width;
    imageHeight = height;
    // The buffer and the stored size must be set before the balance, which computes the bands from
    // imageHeight and makes the slaves send rows of the new size.
    buffer->setSize(width, height);
    manager->setFrameSize(width, height);
    refresh_loadbalance(false);
    restartRefreshTimer(500);
}

bool RTNetwork::start()
{
    advanceFrame();
    // Only the slaves present now render this session.
    manager->setAccepting(false);
    const QList<RTSlave*> list = manager->slaves();
    // Slaves that are not ready are collected first and dropped after the broadcast, because
    // dropSlave changes the slave list and may rebalance. The regions sent by that balance then
    // carry a later id than the start packet.
    QList<RTSlave*> unready;
    for (RTSlave* slave : list) {
        if (slave->loadState == RTSlave::Loaded)
            slave->loadState = RTSlave::Rendering;
        else
            unready.append(slave);
    }
    auto* packet = new RTStatePacket(5);
    (*packet)["rt_frame_id"] = quint32(frameId);
    manager->broadcast(packet);
    for (RTSlave* slave : unready)
        dropSlave(slave);
    return true;
}

void RTNetwork::stop()
{
    manager->broadcast(new RTStatePacket(6));
}

void RTNetwork::pause(bool on)
{
    auto* packet = new RTStatePacket(7);
    (*packet)["pause"] = on;
    manager->broadcast(packet);
    paused = on;
}

float RTNetwork::meanFps() const
{
    const QList<RTSlave*> list = slaves();
    if (list.isEmpty())
        return 0.0f;
    float total = 0.0f;
    for (RTSlave* slave : list)
        total += slave->fps;
    return total / float(list.size());
}

QList<RTSlave*> RTNetwork::slaves() const
{
    return manager ? manager->slaves() : QList<RTSlave*>();
}

void RTNetwork::setSyncFrames(bool on)
{
    syncFrames = on;
    refreshTimerObject.setSingleShot(on);
    refreshTimerObject.start(500);
}

void RTNetwork::setShowRegions(bool on)
{
    buffer->setShowRegions(on);
}

void RTNetwork::broadcastWithFrameId(RTStatePacket* packet)
{
    advanceFrame();
    (*packet)["rt_frame_id"] = quint32(frameId);
    manager->broadcast(packet);
}

const unsigned char* RTNetwork::frontFrame() const
{
    return buffer->front();
}

void RTNetwork::refreshTimer()
{
    // A pending camera goes out here even while cameraInFlight is set, so a slave that never
    // answers cannot hold the view back.
    if (cameraPending) {
        sendLastCamera();
        return;
    }
    quint32 syncFrame = 0;
    const QList<RTSlave*> list = slaves();
    if (syncFrames) {
        RTSlave* slowest = nullptr;
        for (RTSlave* slave : list)
            if (!slowest || slave->frames < slowest->frames)
                slowest = slave;
        const float rate = slowest ? slowest->fps : 1.0f;
        const quint32 base = slowest ? slowest->frames : 0;
        // The target lies about five seconds of rendering ahead of the slave with the fewest
        // frames. At frame 1000 and 20 fps it is 1099, not 1100, because 0.01f is slightly below
        // 0.01 and the conversion truncates. Outside sync mode 0 is sent.
        syncFrame = quint32((long double)base + (long double)rate * 500.0L * (long double)0.01f);
    }
    for (RTSlave* slave : list) {
        auto* packet = new RTStatePacket(9);
        (*packet)["sync_frame"] = quint32(syncFrame);
        slave->sendState(packet);
    }
}

void RTNetwork::newCompleteFrame()
{
    // Only the first complete frame after a camera was sent enters here; later frames of the same
    // view leave the timer alone.
    if (awaitingFrame) {
        restartRefreshTimer(500);
        awaitingFrame = false;
        for (RTSlave* slave : slaves())
            slave->sendState(new RTStatePacket(8));
    }
    // refreshTimer sends a pending camera itself, so the second branch is needed only outside sync
    // mode.
    if (syncFrames)
        refreshTimer();
    else if (cameraPending)
        sendLastCamera();
}

void RTNetwork::onSlaveFramePacket(RTSlave* slave, QByteArray payload)
{
    rtwire::FrameHeader h;
    if (!rtwire::decodeFrameHeader(payload, &h)) {
        qDebug() << "Malformed frame from slave " << slave->id;
        return;
    }
    // This test comes before cameraInFlight is cleared, so a late band of an earlier view does not
    // release the next camera.
    if (h.frameId < frameId)
        return;
    cameraInFlight = false;
    if (h.dataType == rtwire::floatData) {
        qCritical() << "Float data received";
        return;
    }
    if (h.dataType == rtwire::rgbData) {
        qDebug().nospace() << "Slave: " << slave->id << ", frames: " << h.frames << ". fps: " << slave->fps;
        const qsizetype offset = rtwire::framePixelOffset(h);
        // addBand can emit newCompleteFrame before it returns, and a pending camera may then raise
        // frameId. The counters below therefore use the header's id, and a sync target computed
        // during the call still sees this slave's previous frame count.
        if (!buffer->addBand(reinterpret_cast<const unsigned char*>(payload.constData()) + offset,
                             payload.size() - offset, h.frames, h.width, h.firstRow, h.endRow))
            qDebug() << "Band of slave " << slave->id << " does not fit the image, dropped";
    } else {
        qCritical() << "Unknown Data type received";
    }
    slave->lastFrameId = h.frameId;
    slave->frames = h.frames;
}

void RTNetwork::onSlaveStatePacket(RTSlave* slave, const RTStatePacket* packet)
{
    switch (packet->type) {
    case 10:
        slave->fps = packet->value("fps").toFloat();
        break;
    case 11:
        slave->cores = packet->value("cores").toInt();
        // The slave asks for a new split itself; it goes by cores, not by frame rate.
        if (packet->value("refresh_balance").toBool())
            refresh_loadbalance(false);
        break;
    case 12:
        qDebug().noquote() << "Slave still loading : " << slave->id << slave->peerAddress();
        break;
    case 13:
        slave->loadState = RTSlave::Loaded;
        checkLoading();
        break;
    case 14:
        qDebug().noquote() << QStringLiteral("An error occured on slave: %1, error: %2, code: %3")
                                  .arg(slave->id)
                                  .arg(packet->value("error").toString(), packet->value("code").toString());
        slave->loadState = RTSlave::NotLoaded;
        dropSlave(slave);
        break;
    default:
        qDebug() << "Unknown state received from slave " << slave->id;
        break;
    }
}

// Runs after each event that can end the loading: a slave reporting success, failing or leaving.
// It waits until no slave is left in another state than Loaded.
void RTNetwork::checkLoading()
{
    if (!loading)
        return;
    const QList<RTSlave*> list = slaves();
    for (RTSlave* slave : list)
        if (slave->loadState != RTSlave::Loaded)
            return;
    // Cleared before the signals, so a handler that calls loadScene again does not have its new
    // load cancelled on return.
    loading = false;
    if (list.isEmpty())
        emit sessionAborted(QStringLiteral("All slaves failed to load the scene"));
    else
        emit slavesInitialized();
}

void RTNetwork::dropSlave(RTSlave* slave)
{
    slave->loadState = RTSlave::NotLoaded;
    // Removal comes before checkLoading, so that only the remaining slaves are looked at and the
    // loss of the last unready one can complete the load.
    manager->removeSlave(slave);
    // While loading, an empty list ends the session as a failed load.
    const bool wasLoading = loading;
    checkLoading();
    if (slaves().isEmpty()) {
        if (!wasLoading)
            emit sessionAborted(QStringLiteral("The Network API have no more slaves available and is shutting down."));
        return;
    }
    // The others must take over the lost rows; without a new split those rows would stay unflagged
    // and no frame would complete.
    refresh_loadbalance(false);
}

void RTNetwork::onSlaveDisconnected(RTSlave* slave)
{
    if (slaves().isEmpty()) {
        emit sessionAborted(QStringLiteral("The Network API have no more slaves available and is shutting down."));
        return;
    }
    slave->loadState = RTSlave::NotLoaded;
    checkLoading();
    refresh_loadbalance(false);
}

void RTNetwork::refresh_loadbalance()
{
    refresh_loadbalance(true);
}

// With frame rates and more than one slave, the present bands grow or shrink by a tenth; otherwise
// the rows are dealt out anew by core count. Bands join without gaps from row 0 to the image
// height, because each starts where the one before ended and the last one takes the rest.
void RTNetwork::refresh_loadbalance(bool useFPS)
{
    // A balance still scheduled by sendLastCamera is covered by this one.
    loadBalanceTimer.stop();
    const QList<RTSlave*> list = slaves();
    if (list.isEmpty())
        return;
    float totalFps = 0.0f;
    qint64 totalCores = 0;
    for (RTSlave* slave : list) {
        totalFps += slave->fps;
        totalCores += slave->cores;
    }
    advanceFrame();
    // Slaves sent a band now stamp the new frame id; see the end for the others.
    QSet<RTSlave*> told;
    const float mean = totalFps / float(list.size());
    qDebug() << "Refreshing load balance";
    const qint64 height = imageHeight;
    const qint64 count = list.size();

    if (useFPS && count > 1) {
        // Without measured rates the bands stay as they are, and the loop at the end just hands
        // out the new id.
        if (mean > 0.001f) {
            qint64 start = 0;
            for (qint64 i = 0; i < count; ++i) {
                RTSlave* slave = list[i];
                qint64 end = height;
                if (i + 1 < count) {
                    const qint64 rows = qint64(slave->yMax) - slave->yMin;
                    // A slave exactly at the mean shrinks too, and the last slave absorbs the
                    // difference.
                    const double k = slave->fps > mean ? 1.1 : 0.9;
                    const qint64 t = qint64(double(rows) * k);
                    // A band of 540 rows starting at 0 with a fast slave gives t = 594 and an end
                    // of 596; a slow one gives 486 and 488.
                    end = (start + t + 4) / 4 * 4;
                    // Leaves at least 4 rows for each slave still to come; a negative value means
                    // that the image is too small for that.
                    const qint64 room = height - 4 * (count - 1 - i);
                    if (room >= 0)
                        end = std::min(end, room);
                    end = std::min(end, height);
                }
                // Small images cannot give every slave 4 rows: the band stays inside.
                end = std::clamp(end, start, height);
                qDebug() << "SLAVE: " << start << end;
                if (slave->setRegion(0, qint32(start), qint32(imageWidth), qint32(end), imageWidth, imageHeight, frameId))
                    told.insert(slave);
                // The next tick or complete frame sends the last camera again, with an id of its
                // own.
                cameraPending = true;
                start = end;
            }
        }
    } else {
        // A slave may report no cores; then every slave counts as one.
        const bool countCores = totalCores > 0;
        const qint64 cores = countCores ? totalCores : count;
        // For 1080 rows and slaves with 8 and 4 cores this is 90, so the first band ends at 720
        // and the second covers 720 to 1080. With more cores than rows it is 0, and the last slave
        // gets the whole image.
        const qint64 rowsPerCore = height / cores;
        qint64 start = 0;
        for (qint64 i = 0; i < count; ++i) {
            RTSlave* slave = list[i];
            const qint64 own = countCores ? qMax<qint64>(0, slave->cores) : 1;
            qint64 end = (start + own * rowsPerCore + 3) / 4 * 4;
            if (i + 1 == count) {
                qDebug() << "Adding rows to last slave: " << height - end;
                end = height;
            }
            // Keeps start from passing the height, which the next round's clamp relies on.
            end = std::clamp(end, start, height);
            if (slave->setRegion(0, qint32(start), qint32(imageWidth), qint32(end), imageWidth, imageHeight, frameId))
                told.insert(slave);
            qDebug().nospace() << "Setting Slave " << i << " region to: (" << 0 << "," << start << ")("
                               << imageWidth << "," << end << ")";
            start = end;
        }
    }
    // A slave whose band stayed as it was would go on stamping the frame id it had, and every
    // band it sends would be dropped as stale until the next camera: with one slave the view
    // would stop after each balance. It gets its band again with the new id.
    if (imageWidth > 0 && imageHeight > 0)
        for (RTSlave* slave : list)
            if (!told.contains(slave))
                slave->sendRegion(imageWidth, imageHeight, frameId);
    lastBalance.restart();
}
