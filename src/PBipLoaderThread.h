// The scene loader thread: parses, checks and sets up the scene file that the render
// context's init arguments name, then starts real-time rendering, away from the GUI
// thread. It calls only the render API and the engine; what the GUI thread's objects need
// (the animation time, the render-settings record) it keeps as results, which the render
// context reads and applies after the thread's finished() signal.
#pragma once

#include "engine/orvRT_render_job.h"

#include <QThread>

#include <atomic>

class PContext;

class PBipLoaderThread : public QThread
{
    Q_OBJECT
public:
    explicit PBipLoaderThread(PContext *hub);

    // 1 before the first run, 0 while running, then 0 or the render API status code of the
    // engine step that failed.
    int status() const { return loadStatus.load(std::memory_order_acquire); }
    bool parsingFailed() const { return parseFailed.load(std::memory_order_acquire); }
    bool setupFailed() const { return setupWentWrong.load(std::memory_order_acquire); }
    bool renderingFailed() const { return startFailed.load(std::memory_order_acquire); }

    // Results of the last successful run; read on the GUI thread after finished().
    float animationTime() const { return sceneTime; }
    // The scene's stored render settings, when it had any.
    bool hasRenderJob() const { return jobRead; }
    const orvRT_render_job &renderJob() const { return job; }

protected:
    void run() override;

private:
    PContext *hub;
    std::atomic<int> loadStatus{1};
    std::atomic<bool> parseFailed{false};
    std::atomic<bool> setupWentWrong{false};
    std::atomic<bool> startFailed{false};
    // Written by the thread before it ends, read after finished(): the end of the thread
    // orders them.
    float sceneTime = 0.0f;
    bool jobRead = false;
    orvRT_render_job job;
};
