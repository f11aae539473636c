// The worker that renders the 128 x 128 material thumbnails of one batch through the render
// API's preview operations. The scene material model starts it and receives the pictures.
#pragma once

#include <QSet>
#include <QThread>

#include <atomic>
#include <vector>

class orvRT_api;

class PRenderSphereThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int previewSize = 128;

    PRenderSphereThread(orvRT_api *api, const QSet<int> &ids, QObject *parent = nullptr);

    // Read by the worker between two steps.
    void requestStop() { stopFlag.store(true, std::memory_order_release); }
    bool stopRequested() const { return stopFlag.load(std::memory_order_acquire); }
    const QSet<int> &materialIds() const { return ids; }

signals:
    // The receiver owns imageBuffer (ARGB32 bytes on this machine) and deletes it.
    void newSphere(int matId, const std::vector<unsigned char> *imageBuffer, int previewWidth, int previewHeight);
    void progress(int p);

protected:
    void run() override;

private:
    orvRT_api *api;
    const QSet<int> ids;
    std::atomic<bool> stopFlag{false};
};
