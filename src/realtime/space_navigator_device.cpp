/*
 * Turns raw counts from an event source into Qt signals. The constructor chooses the source,
 * registers the object in the file-wide activeDevice pointer and puts a socket notifier on the
 * source's descriptor; when that becomes readable, readEvents drains the source into handleEvent.
 * Motion leaves as scaled sensor_update values, and a button release leaves as fit when the
 * product's table maps it to 1. With no source given and no spnav support built in, the object
 * just stays idle.
 */
#include "realtime/space_navigator_device.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <iterator>

#ifdef PRISMEL_HAVE_SPNAV
#include <spnav.h>
#endif

namespace {
Q_LOGGING_CATEGORY(lcSpaceNavigator, "prismel.spacenavigator")

space_navigator_device *activeDevice = nullptr;

#ifdef PRISMEL_HAVE_SPNAV
// The daemon's connection. Only one per process is possible through the library.
class DaemonSource : public space_navigator_device::EventSource
{
public:
    DaemonSource()
    {
        open = spnav_open() != -1;
        if (!open)
            return;
        // When the query fails, product_ stays 0, and buttonFunction then passes button numbers
        // through unchanged.
        unsigned vendor = 0, product = 0;
        if (spnav_dev_usbid(&vendor, &product) == 0)
            product_ = product;
    }
    ~DaemonSource() override
    {
        if (open)
            spnav_close();
    }
    bool isOpen() const override { return open; }
    int descriptor() const override { return open ? spnav_fd() : -1; }
    unsigned productId() const override { return product_; }
    bool next(space_navigator_device::Event &event) override
    {
        // Polling does not block: 0 means the queue is empty, which ends the loop in readEvents.
        spnav_event raw;
        if (!open || spnav_poll_event(&raw) == 0)
            return false;
        event = {};
        if (raw.type == SPNAV_EVENT_MOTION) {
            event.type = space_navigator_device::Event::Motion;
            event.x = raw.motion.x;
            event.y = raw.motion.y;
            event.z = raw.motion.z;
            event.rx = raw.motion.rx;
            event.ry = raw.motion.ry;
            event.rz = raw.motion.rz;
        } else if (raw.type == SPNAV_EVENT_BUTTON) {
            event.type = space_navigator_device::Event::Button;
            // The library counts buttons from 0 and Event from 1, so bnum 0 becomes button 1 and 0
            // stays free for "no button".
            event.button = raw.button.bnum + 1;
            event.press = raw.button.press != 0;
        } else {
            // Other kinds (device changes, configuration) carry nothing for navigation.
            event.type = space_navigator_device::Event::Button;
            // Button 0 is dropped by handleEvent, while returning true lets the drain loop go on
            // to the events queued behind this one.
            event.button = 0;
        }
        return true;
    }

private:
    bool open = false;
    unsigned product_ = 0;
};
#endif
} // namespace

space_navigator_device::space_navigator_device(QWidget *window, QObject *parent, std::unique_ptr<EventSource> src)
    : QObject(parent), window(window), source(std::move(src))
{
#ifdef PRISMEL_HAVE_SPNAV
    if (!source)
        source = std::make_unique<DaemonSource>();
#endif
    // Registered before the open check, which is why isDeviceConnected tests the source as well. A
    // device made later takes the place of an earlier one.
    activeDevice = this;
    if (!source || !source->isOpen()) {
        // Most machines have no 3D mouse: that is no failure worth a message.
        qCDebug(lcSpaceNavigator) << "no 3D mouse daemon";
        return;
    }
    const int fd = source->descriptor();
    if (fd >= 0) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &space_navigator_device::readEvents);
    }
}

space_navigator_device::~space_navigator_device()
{
    // A newer device may have registered meanwhile; its entry must survive this one's end.
    if (activeDevice == this)
        activeDevice = nullptr;
}

bool space_navigator_device::isDeviceConnected()
{
    return activeDevice && activeDevice->source && activeDevice->source->isOpen();
}

int space_navigator_device::buttonFunction(unsigned productId, int button)
{
    // Indexed by the button number counted from 1, with entry 0 as filler. On 0xC625 button 16
    // gives 1, which is "fit"; on 0xC627 that is button 12. Numbers beyond the row give 0.
    static const int c625[] = {0, 13, 14, 15, 16, 17, 18, 3, 4, 5, 6, 23, 24, 25, 26, 2, 1, 30, 31, 29, 27};
    static const int c627[] = {0, 13, 14, 3, 4, 5, 6, 23, 24, 25, 26, 2, 1, 30, 31, 27};
    const int *row = nullptr;
    int length = 0;
    if (productId == 0xC625) {
        row = c625;
        length = int(std::size(c625));
    } else if (productId == 0xC627) {
        row = c627;
        length = int(std::size(c627));
    } else {
        return button;
    }
    return button >= 0 && button < length ? row[button] : 0;
}

void space_navigator_device::readEvents()
{
    if (!source)
        return;
    Event event;
    while (source->next(event))
        handleEvent(event);
}

void space_navigator_device::handleEvent(const Event &event)
{
    if (event.type == Event::Motion) {
        // Y and Z trade places and change sign on the way to the view's axes: an rz of 256 arrives
        // as rot_y -1.0, and a z of 8192 as trans_y 1.0.
        emit sensor_update(event.rx / 256.0, -event.rz / 256.0, -event.ry / 256.0, event.x / 8192.0,
                           event.z / 8192.0, -event.y / 8192.0);
        return;
    }
    // Buttons act on release, so one press and release gives a single fit.
    if (event.button <= 0 || event.press)
        return;
    if (buttonFunction(source ? source->productId() : 0, event.button) == 1)
        emit fit();
}
