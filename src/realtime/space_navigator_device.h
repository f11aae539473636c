// The 3D mouse: six-axis motion and buttons read from the device daemon's connection, turned
// into the view's navigation values and a "fit" request. Without the daemon there is simply
// no device. Made by the real-time image; GUI thread only.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
class QWidget;

class space_navigator_device : public QObject
{
    Q_OBJECT
public:
    // One event as the daemon reports it: raw axis counts, or a button (numbered from 1).
    struct Event
    {
        enum Type { Motion, Button };
        Type type = Motion;
        int x = 0, y = 0, z = 0;    // translations
        int rx = 0, ry = 0, rz = 0; // rotations
        int button = 0;
        bool press = false;
    };

    // Where the events come from. The daemon's connection in the program; tests feed their own.
    class EventSource
    {
    public:
        virtual ~EventSource() = default;
        virtual bool isOpen() const = 0;
        // The descriptor to watch for readable events; -1 when there is none.
        virtual int descriptor() const = 0;
        // The next pending event; false when none is left.
        virtual bool next(Event &event) = 0;
        // The device's USB product id; 0 when the daemon does not say.
        virtual unsigned productId() const = 0;
    };

    // With no source given, the daemon's connection is tried.
    explicit space_navigator_device(QWidget *window, QObject *parent = nullptr,
                                    std::unique_ptr<EventSource> source = nullptr);
    ~space_navigator_device() override;

    // Whether the active device object holds a live connection to a 3D mouse.
    static bool isDeviceConnected();
    // What the button does on the given product: only 1 ("fit") is acted on.
    static int buttonFunction(unsigned productId, int button);

    // Handles every pending event of the source.
    void readEvents();
    void handleEvent(const Event &event);

signals:
    void sensor_update(double rot_x, double rot_y, double rot_z, double trans_x, double trans_y, double trans_z);
    void fit();

private:
    QWidget *window;
    std::unique_ptr<EventSource> source;
    QSocketNotifier *notifier = nullptr;
};
