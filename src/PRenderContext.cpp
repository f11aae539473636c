#include "PRenderContext.h"

#include "PConfigurationContext.h"
#include "PContext.h"

#include <QTimer>

namespace {
// Failed initialising the render API.
constexpr int statusApiFailed = 7;
constexpr int slowestTickMs = 512;
} // namespace

PRenderContext::PRenderContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    if (hub && hub->configuration)
        stereo = hub->configuration->stereo_rendering;

    frameTimer = new QTimer;
    connect(frameTimer, &QTimer::timeout, this, &PRenderContext::onNewFrameTimeout);
    frameTimer->setInterval(20);
    frameTimer->start();
}

PRenderContext::~PRenderContext()
{
    delete frameTimer;
}

bool PRenderContext::initGeneralApi()
{
    qDebug("Init General RT API");
    // This build has no render engine to create the API from: say so instead of pretending.
    loadStatus = statusApiFailed;
    qCritical("Init General RT API: no render engine in this build, real-time rendering is off");
    return false;
}

void PRenderContext::onNewFrameTimeout()
{
    const int interval = frameTimer->interval();
    if (rendering)
        emit check_for_new_frame(interval);
    if (interval < slowestTickMs)
        frameTimer->setInterval(2 * interval);
}

void PRenderContext::restartFrameTimer(int intervalMs, bool tickNow)
{
    if (tickNow && rendering)
        emit check_for_new_frame(frameTimer->interval());
    frameTimer->start(intervalMs);
}

void PRenderContext::toggleStereo()
{
    // The engine receives the flag once a render API runs; a scene load re-applies it.
    stereo = !stereo;
}
