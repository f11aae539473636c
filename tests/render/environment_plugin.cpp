// An environment plug-in for the render dialog's tests: its object counts the calls of
// stopEditing in the dynamic property "stopEditingCalls".
#include "plugins/PPluginInterface.h"

#include <QVariant>

// C linkage keeps the names unmangled, so a loader can find them by plain name. The visibility
// attribute exports them even when the build hides symbols by default.
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Activation only flips a flag, and the remaining hooks do nothing, so the test sees no side
// effects besides the counter.
class EnvironmentFixture : public PHDRPluginInterface
{
public:
    QString id() override { return QStringLiteral("fixture.environment"); }
    QString name() override { return QStringLiteral("Fixture Environment"); }
    QString description() override { return QStringLiteral("An environment plug-in the tests load"); }
    bool isActive() override { return activated; }
    int type() override { return PPluginTypeEnvironment; }
    int capabilities() override { return EditHdrImage; }
    int flags() override { return 0; }
    void setData(int, void *) override {}
    void getData(int, void *) override {}
    void activate() override { activated = true; }
    void deactivate() override { activated = false; }
    void showWindow() override {}
    void hideWindow() override {}
    void autoloadDisabled() override {}
    void autoloadEnabled() override {}
    void pluginEvent(PPluginEvent *) override {}
    // An unset property reads as 0, so the first call stores 1. A dynamic property can be read
    // through QObject without knowing this class.
    void stopEditing() override { setProperty("stopEditingCalls", property("stopEditingCalls").toInt() + 1); }
    bool saveImage(QString *) override { return false; }
    void loadImage(QString) override {}

private:
    bool activated = false;
};
} // namespace

FIXTURE_EXPORT int version()
{
    return 11;
}

// The record is static, so the pointer stays valid after the return. Its texts, capabilities and
// type repeat those of the class and must be changed together with them.
FIXTURE_EXPORT PPluginInfo *info()
{
    static PPluginInfo record{QStringLiteral("fixture.environment"), QStringLiteral("Fixture Environment"),
                              QStringLiteral("An environment plug-in the tests load"), EditHdrImage,
                              PPluginTypeEnvironment, 0};
    return &record;
}

// Each call makes a new object, inactive and without a parent, which passes to the caller.
FIXTURE_EXPORT PPluginInterface *createPlugin()
{
    return new EnvironmentFixture;
}
