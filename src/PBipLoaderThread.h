// The scene loader thread: parses, checks and sets up the scene file that the render
// context's init arguments name, then starts real-time rendering, away from the GUI
// thread. The render context reads the result after the thread's finished() signal.
#pragma once

#include <QThread>

#include <atomic>

class PContext;

class PBipLoaderThread : public QThread
{
    Q_OBJECT
public:
    explicit PBipLoaderThread(PContext *hub);

    // 0, or the render API status code of the step that failed.
    int status() const { return loadStatus.load(std::memory_order_acquire); }
    bool parsingFailed() const { return parseFailed.load(std::memory_order_acquire); }
    bool setupFailed() const { return setupWentWrong.load(std::memory_order_acquire); }
    bool renderingFailed() const { return startFailed.load(std::memory_order_acquire); }

protected:
    void run() override;

private:
    PContext *hub;
    std::atomic<int> loadStatus{0};
    std::atomic<bool> parseFailed{false};
    std::atomic<bool> setupWentWrong{false};
    std::atomic<bool> startFailed{false};
};
