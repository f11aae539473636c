// The turntable settings record and its reader (see the header).
#include "vr/PVRSettings.h"

#include "engine/orvRT_api.h"

#include <QXmlStreamReader>

PVRSettings::PVRSettings()
{
    reset();
}

void PVRSettings::reset()
{
    name.clear();
    folder.clear();
    name_of_div = QStringLiteral("PrismelVR");
    imageExtension = QStringLiteral("jpg");
    loadingIcon.clear();
    hFrames = 18;
    vFrames = 9;
    quality = 80;
    width = 800;
    height = 450;
    viewport_width = 800;
    viewport_height = 450;
    rotationDamping = 96;
    mouseSensitivity = 100;
    zoomOut = 20;
    zoomIn = 200;
    vrType = 0;
    vrCenterType = 0;
    centerNodeId = -1;
    uAngleBegin = -180.0f;
    uAngleEnd = 180.0f;
    vAngleBegin = -90.0f;
    vAngleEnd = 90.0f;
    backgroundColor[0] = backgroundColor[1] = backgroundColor[2] = 1.0f;
    addResizableGUIButton = false;
    addPlayGUIButton = false;
    windowSize = false;
    zoomOutEnabled = false;
    zoomInEnabled = false;
    vr_enabled = false;
    cameraSettingsChanged = false;
    showLoading = true;
    allowFullscreen = true;
    resetFtpSettings();
    iBooksWidget = false;
    iBooksShowDialog = true;
    animTimeRange = 0;
    animLoop = true;
}

void PVRSettings::resetFtpSettings()
{
    ftpHost.clear();
    ftpUsername.clear();
    ftpPassword.clear();
    ftpRemoteRoot = QStringLiteral("/");
    ftpPort = 21;
}

void PVRSettings::readXml(const orvRT_settings &settings)
{
    reset();
    const auto *hex = static_cast<const char *>(settings.item_value.p);
    if (!hex)
        return;
    const QByteArray xml = QByteArray::fromHex(QByteArray(hex));
    if (!xml.isEmpty())
        readDocument(xml);
}

void PVRSettings::readDocument(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("vr_data"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        auto text = [&a](const char *key) { return a.value(QLatin1String(key)).toString(); };
        auto number = [&a](const char *key) { return a.value(QLatin1String(key)).toInt(); };
        auto real = [&a](const char *key) { return a.value(QLatin1String(key)).toFloat(); };
        auto flag = [&a](const char *key) { return a.value(QLatin1String(key)) == QLatin1String("true"); };
        auto has = [&a](const char *key) { return a.hasAttribute(QLatin1String(key)); };

        // A missing attribute of this group reads as empty text, not as the default.
        vr_enabled = flag("vr_enabled");
        hFrames = number("hFrames");
        vFrames = number("vFrames");
        quality = number("quality");
        name = text("name");
        folder = text("folder");
        width = number("width");
        height = number("height");
        uAngleBegin = real("uAngleBegin");
        uAngleEnd = real("uAngleEnd");
        vAngleBegin = real("vAngleBegin");
        vAngleEnd = real("vAngleEnd");
        addResizableGUIButton = flag("addResizableGUIButton");
        addPlayGUIButton = flag("addPlayGUIButton");
        windowSize = flag("windowSize");
        viewport_width = number("viewport_width");
        viewport_height = number("viewport_height");
        name_of_div = text("name_of_div");
        rotationDamping = number("rotationDamping");
        mouseSensitivity = number("mouseSensitivity");
        zoomOutEnabled = flag("zoomOutEnabled");
        zoomOut = number("zoomOut");
        zoomInEnabled = flag("zoomInEnabled");
        zoomIn = number("zoomIn");
        vrType = number("vrType");
        vrCenterType = number("vrCenterType");
        centerNodeId = number("centerNodeId");
        cameraSettingsChanged = flag("cameraSettingsChanged");

        // Attributes that later versions added keep their defaults when absent.
        if (has("showLoading"))
            showLoading = flag("showLoading");
        if (has("loadingIcon"))
            loadingIcon = text("loadingIcon");
        if (has("allowFullscreen"))
            allowFullscreen = flag("allowFullscreen");
        if (has("ftpHost")) {
            ftpHost = text("ftpHost");
            ftpPort = quint16(a.value(QLatin1String("ftpPort")).toUInt());
            ftpRemoteRoot = text("ftpRemoteRoot");
            ftpUsername = text("ftpUsername");
            // Only scenes written before the credential store carry it.
            ftpPassword = text("ftpPassword");
        }
        if (has("iBooksWidget")) {
            iBooksWidget = flag("iBooksWidget");
            iBooksShowDialog = flag("iBooksShowDialog");
        }
        if (has("animTimeRange")) {
            animTimeRange = number("animTimeRange");
            animLoop = flag("animLoop");
        }
    }
}
