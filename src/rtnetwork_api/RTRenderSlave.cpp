// The slave's side of every state packet. A change numbered with a new frame id waits for
// the render thread to take it (sync) and drops the frame already finished, so a band is
// never sent for an id it was not rendered with.
#include "rtnetwork_api/RTRenderSlave.h"

#include "engine/PCameraRecord.h"
#include "engine/orvRT_api.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTSlaveLink.h"
#include "rtnetwork_common/RTWire.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <orv/types.h>

// Runs one slave's part of the session through two entry points: onState applies the master's
// packets to the render API, and poll, ticking every 2 ms once the link is ready, sends the
// finished band back. They share the band's rows, frameId, rendering and resync. A packet that
// brings a frame id also sets resync, and poll then discards the frame at hand before sending
// another. Bands flow only after a scene was loaded, a region arrived and the start packet came,
// in that order for scene and start.
RTRenderSlave::RTRenderSlave(RTSlaveLink* slaveLink, orvRT_api* renderApi, const QString& workFolder,
                             SceneLoader sceneLoader, QObject* parent)
    : QObject(parent), link(slaveLink), api(renderApi), folder(workFolder), loader(std::move(sceneLoader)),
      cores(QThread::idealThreadCount())
{
    connect(link, &RTSlaveLink::ready, this, &RTRenderSlave::onReady);
    connect(link, &RTSlaveLink::statePacketAvailable, this, &RTRenderSlave::onState);
    connect(link, &RTSlaveLink::disconnected, this, [this] {
        pollTimer.stop();
        emit finished();
    });
    pollTimer.setInterval(2);
    connect(&pollTimer, &QTimer::timeout, this, &RTRenderSlave::poll);
}

void RTRenderSlave::onReady()
{
    // The core count goes out first, as the master weighs its bands by it. With refresh_balance
    // false the master just stores the count for its next balance.
    auto* packet = new RTStatePacket(11);
    (*packet)["cores"] = cores;
    (*packet)["refresh_balance"] = false;
    link->sendState(packet);
    // Started before the poll timer, because poll reads the elapsed time on its first tick.
    rateClock.start();
    pollTimer.start();
}

void RTRenderSlave::sendError(const QString& text, const QString& code)
{
    auto* packet = new RTStatePacket(14);
    (*packet)["error"] = text;
    (*packet)["code"] = code;
    link->sendState(packet);
}

QString RTRenderSlave::localFile(const QString& name) const
{
    // Only a bare file name inside the work folder: a path from the peer is never followed.
    if (name.isEmpty() || name != QFileInfo(name).fileName() || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return {};
    // A name with a folder part, such as "sub/a.png", differs from its bare file name and has
    // already been refused above. A file that does not exist gives the same empty result, so
    // callers need one test.
    const QString path = QDir(folder).filePath(name);
    return QFileInfo(path).isFile() ? path : QString();
}

void RTRenderSlave::takeFrameId(const RTStatePacket* packet)
{
    // A packet without an id leaves the current frame in use and causes no resync.
    if (!packet->values.contains(QStringLiteral("rt_frame_id")))
        return;
    frameId = packet->value(QStringLiteral("rt_frame_id")).toUInt();
    resync = true;
}

void RTRenderSlave::onState(const RTStatePacket* packet)
{
    switch (packet->type) {
    case 1: {
        const QString path = localFile(packet->value(QStringLiteral("filename")).toString());
        if (path.isEmpty()) {
            sendError(tr("Scene file not found in the work folder"), QStringLiteral("4"));
            return;
        }
        // Sent ahead of the loader, which runs to its end inside this call, so the master hears of
        // the load before the wait begins. A missing loader counts as a failed load.
        link->sendState(new RTStatePacket(12));
        loaded = loader && loader(path);
        if (loaded)
            link->sendState(new RTStatePacket(13));
        else
            sendError(tr("The scene could not be loaded"), QStringLiteral("9"));
        return;
    }
    case 2: {
        const quint32 w = packet->value(QStringLiteral("screen_x")).toUInt();
        const quint32 h = packet->value(QStringLiteral("screen_y")).toUInt();
        // The master repeats an unchanged region just to pass on a new id. Comparing size and rows
        // first keeps such a packet from restarting the accumulation; only the id and resync below
        // take effect.
        if (w != screenWidth || h != screenHeight) {
            screenWidth = w;
            screenHeight = h;
            api->set_resolution(int(w), int(h));
        }
        const qint32 first = packet->value(QStringLiteral("y_min")).toInt();
        const qint32 end = packet->value(QStringLiteral("y_max")).toInt();
        if (first != yMin || end != yMax) {
            yMin = first;
            yMax = end;
            orvRT_settings s{};
            s.region_first_row = yMin;
            s.region_end_row = yMax;
            api->set_realtime_settings(&s, qint32(ORV_RT_SET_ITEM), ORV_RT_ITEM_REGION_ROWS);
            // Rows new to the band have no samples yet: the accumulation starts again.
            PCameraRecord camera;
            if (api->get_camera(nullptr, &camera))
                api->set_active_camera(&camera);
        }
        frameId = quint32(packet->value(QStringLiteral("rt_frame_id")).toInt());
        resync = true;
        return;
    }
    case 3: {
        PCameraRecord camera;
        // A camera that cannot be decoded leaves the old one active, but the id is still taken;
        // otherwise the master would drop the bands that follow as stale.
        if (rtwire::decodeCamera(packet->value(QStringLiteral("rt_cam")).toByteArray(), &camera))
            api->set_active_camera(&camera);
        takeFrameId(packet);
        return;
    }
    case 4: {
        qint32 mask = 0, item = 0;
        orvRT_settings s{};
        // The order counts: decodeSettings needs the mask and item read before it. If one of the
        // three fails, no setting is applied.
        if (!rtwire::decodeWord(packet->value(QStringLiteral("flags")).toByteArray(), &mask) ||
            !rtwire::decodeWord(packet->value(QStringLiteral("flags2")).toByteArray(), &item) ||
            !rtwire::decodeSettings(packet->value(QStringLiteral("settings")).toByteArray(), &s, mask, item))
            return;
        // Items that carry the master's pointers mean nothing here.
        if (rtwire::isPointerItem(mask, item))
            return;
        api->set_realtime_settings(&s, mask, item);
        return;
    }
    case 5:
        takeFrameId(packet);
        // A start that arrives before a successful load leaves the slave idle until another start
        // packet comes.
        rendering = loaded;
        return;
    case 6:
        rendering = false;
        return;
    case 7:
        api->pause(packet->value(QStringLiteral("pause")).toBool(), false);
        return;
    case 15:
    case 16:
    case 17:
    case 18: {
        const int object = packet->value(QStringLiteral("obj_id")).toInt();
        if (packet->type == 15)
            api->hide_object(object);
        else if (packet->type == 16)
            api->show_object(object);
        else if (packet->type == 17)
            api->remove_object(object);
        else
            api->restore_object(object);
        takeFrameId(packet);
        return;
    }
    case 21:
        api->use_camera(packet->value(QStringLiteral("cam_name")).toString().toUtf8().constData());
        takeFrameId(packet);
        return;
    case 22:
        api->refresh_environment();
        takeFrameId(packet);
        return;
    case 23:
        api->reload_environment();
        takeFrameId(packet);
        return;
    case 24: {
        orvMatrix m;
        if (rtwire::decodeMatrix(packet->value(QStringLiteral("T")).toByteArray(), &m))
            api->set_environment_transform(m, packet->value(QStringLiteral("fast")).toBool());
        takeFrameId(packet);
        return;
    }
    case 25: {
        // The folder part is cut off here, so a full path from the master still finds the image by
        // its name in the work folder. Scene names with a path are refused instead.
        const QString name = QFileInfo(packet->value(QStringLiteral("filename")).toString()).fileName();
        const QString path = localFile(name);
        if (!path.isEmpty())
            api->set_environment_image(QFile::encodeName(path).constData(),
                                       packet->value(QStringLiteral("force_reload")).toBool());
        else
            qWarning().noquote() << "Environment image not in the work folder:" << name;
        // Taken even when the image is missing, so the bands keep matching the master's id.
        takeFrameId(packet);
        return;
    }
    default:
        return;
    }
}

void RTRenderSlave::poll()
{
    // The rate is divided by the time really elapsed: 45 bands in 1500 ms give 30 fps. It is
    // reported while idle too, then as 0.
    if (rateClock.elapsed() >= 1000) {
        auto* packet = new RTStatePacket(10);
        (*packet)["fps"] = double(framesInWindow) * 1000.0 / double(rateClock.elapsed());
        link->sendState(packet);
        framesInWindow = 0;
        rateClock.restart();
    }
    // An empty band, which the master may assign when there are more slaves than rows to share,
    // also ends here.
    if (!rendering || screenWidth == 0 || yMin < 0 || yMin >= yMax || quint32(yMax) > screenHeight)
        return;
    if (resync) {
        // Wait until the render thread has taken the changes, then drop what it had
        // finished before them.
        api->sync();
        api->get_display_frame(true);
        // Several changes received between two ticks are settled by one sync. Returning here
        // leaves the first frame of the new state to a later tick.
        resync = false;
        return;
    }
    // With a band still waiting in the link no further one is added, so a slow connection lowers
    // the frame rate instead of building up a queue of old images.
    if (link->framesWaiting() > 0)
        return;
    const unsigned char* frame = api->get_display_frame(true);
    int w = 0, h = 0;
    // After a resolution change the API may still report another size; the offset below would then
    // point at wrong rows or beyond the frame.
    if (!frame || !api->get_frame_size(&w, &h) || quint32(w) != screenWidth || quint32(h) != screenHeight)
        return;
    rtwire::FrameHeader header;
    header.width = w;
    header.firstRow = yMin;
    header.endRow = yMax;
    // This counter runs on through the session and gives the master its sync base, while
    // framesInWindow starts again with each rate report.
    header.frames = ++frames;
    header.dataType = rtwire::rgbData;
    header.frameId = frameId;
    // Only the slave's own rows are cut out of the full frame: at width 1920, rows 540 to 1080
    // start at byte 3110400 and are just as long.
    const qsizetype offset = qsizetype(yMin) * w * 3, length = qsizetype(yMax - yMin) * w * 3;
    link->sendFrame(rtwire::encodeFramePayload(header, reinterpret_cast<const char*>(frame) + offset, length));
    ++framesInWindow;
}
