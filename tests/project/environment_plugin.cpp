// An environment plug-in for the Environment page's tests. It records every value the host
// hands it ("values": one "kind=value" text each, in order) and, asked through its
// invokable methods, sends a live image from a thread of its own, writes an image file and
// reports it, unloads or closes its window. Built active or not (ENV_PLUGIN_ACTIVE).
#include "plugins/PPluginInterface.h"

#include <QFile>
#include <QStringList>
#include <QVariant>

#include <thread>

#define ENV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

class EnvironmentPlugin : public PHDRPluginInterface
{
    Q_OBJECT
public:
    QString id() override { return QStringLiteral(ENV_PLUGIN_ID); }
    QString name() override { return QStringLiteral(ENV_PLUGIN_NAME); }
    QString description() override { return QStringLiteral("An environment editor the tests load"); }
    bool isActive() override { return activated && ENV_PLUGIN_ACTIVE; }
    int type() override { return PPluginTypeEnvironment; }
    int capabilities() override { return EditHdrImage; }
    int flags() override { return HasWindow; }
    void setData(int kind, void *value) override
    {
        QString text;
        switch (kind) {
        case PPluginDataKind::EnvironmentGamma:
        case PPluginDataKind::EnvironmentBrightness:
        case PPluginDataKind::RealtimeGamma:
        case PPluginDataKind::RealtimeBrightness:
        case PPluginDataKind::HubValue:
            text = QString::number(double(*static_cast<float *>(value)));
            break;
        case PPluginDataKind::EnvironmentFile:
        case PPluginDataKind::NewEnvironmentFile:
            text = *static_cast<QString *>(value);
            break;
        case PPluginDataKind::ParentWidget:
            text = value ? QStringLiteral("widget") : QStringLiteral("null");
            break;
        default:
            return;
        }
        record(QStringLiteral("%1=%2").arg(kind).arg(text));
    }
    void getData(int, void *) override {}
    void activate() override { activated = true; }
    void deactivate() override { activated = false; }
    void showWindow() override { record(QStringLiteral("show")); }
    void hideWindow() override { record(QStringLiteral("hide")); }
    void autoloadDisabled() override {}
    void autoloadEnabled() override {}
    void pluginEvent(PPluginEvent *) override {}
    void stopEditing() override { record(QStringLiteral("stop")); }
    bool saveImage(QString *fileName) override
    {
        *fileName = property("savedFile").toString();
        return !fileName->isEmpty();
    }
    void loadImage(QString fileName) override { record(QStringLiteral("load=") + fileName); }

    // Pixel (x, y) of the image, rows top first: red y, green x, blue the value.
    Q_INVOKABLE void sendImage(int width, int height, float value)
    {
        std::thread([this, width, height, value] {
            auto *data = new float[std::size_t(width) * height * 3];
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    float *p = data + (std::size_t(y) * width + x) * 3;
                    p[0] = float(y);
                    p[1] = float(x);
                    p[2] = value;
                }
            emit onUpdate(width, height, data, true);
        }).join();
    }
    // Every pixel the same value, from the calling thread, the array kept by the plug-in.
    Q_INVOKABLE void sendFlat(int width, int height, float value)
    {
        std::vector<float> data(std::size_t(width) * height * 3, value);
        emit onUpdate(width, height, data.data());
    }
    Q_INVOKABLE void sendFile(const QString &file) { emit onFileUpdate(file); }
    Q_INVOKABLE void unload() { emit onUnload(); }
    Q_INVOKABLE void closeWindow() { emit windowClosed(); }
    Q_INVOKABLE void askForHighlights() { emit enableHighlightMode(); }

private:
    void record(const QString &text) { setProperty("values", property("values").toStringList() << text); }

    bool activated = false;
};

ENV_PLUGIN_EXPORT int version()
{
    return 11;
}

ENV_PLUGIN_EXPORT PPluginInfo *info()
{
    static PPluginInfo record{QStringLiteral(ENV_PLUGIN_ID), QStringLiteral(ENV_PLUGIN_NAME),
                              QStringLiteral("An environment editor the tests load"), EditHdrImage,
                              PPluginTypeEnvironment, HasWindow};
    return &record;
}

ENV_PLUGIN_EXPORT PPluginInterface *createPlugin()
{
    return new EnvironmentPlugin;
}

#include "environment_plugin.moc"
