// The turntable settings record and its reader (see the header).
#include "vr/PVRSettings.h"

#include "PCredentialStore.h"
#include "engine/orvRT_api.h"

#include <QDebug>
#include <QMutex>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <list>

namespace {
// The configuration's service name: scenes and preferences share one store entry per login.
const QString credentialService = QStringLiteral("Prismel 4");
// Passed to the store read in takePassword, which runs while a scene's settings are being read.
constexpr int credentialTimeoutMs = 5000;

// The render layer keeps the pointer of a handed-over text without copying it and may read it
// on its render thread while it saves; so no text is freed while the program runs.
std::list<QByteArray> &handedTexts()
{
    // A list leaves its elements in place as it grows, so pointers handed out earlier stay valid.
    static std::list<QByteArray> texts;
    return texts;
}
QMutex handedTextsLock;

// Six significant digits in the C locale, whatever the user's language: -180 becomes "-180" and
// 123.45678 becomes "123.457", so a stored angle can come back slightly rounded.
QString angleText(float angle)
{
    return QString::number(double(angle), 'g', 6);
}
// readDocument takes exactly "true" as set and any other text as false, so the spelling here must
// match it.
QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

PVRSettings::PVRSettings()
{
    reset();
}

// Also the starting point of readXml, so what a scene does not supply falls back to these values.
// storedLogin and storedPassword are left alone, because they describe the credential store and
// not the scene.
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
    // No node is looked up for -1, so the rotation-centre tree starts without a selection.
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
    // The value must be NUL-terminated hex text, since its length is taken from the terminator.
    // For example "3c3f" decodes to "<?". A null pointer or text that decodes to nothing leaves
    // the defaults from reset.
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
    // atEnd also turns true on a parse error, so broken XML ends the loop without an exception.
    // What was read from a vr_data element before the error is kept; an error ahead of it leaves
    // the defaults. If there are several such elements, the later one wins.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("vr_data"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        auto text = [&a](const char *key) { return a.value(QLatin1String(key)).toString(); };
        // Text that is absent or not a number converts to 0.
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
        // A document without a width therefore gives 0 and not 800, and fillRenderJob then refuses
        // the job.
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
        // ftpHost stands for the whole FTP group: when it is present, the other fields are read
        // too, even if they are absent and come out empty or 0.
        if (has("ftpHost")) {
            ftpHost = text("ftpHost");
            ftpPort = quint16(a.value(QLatin1String("ftpPort")).toUInt());
            ftpRemoteRoot = text("ftpRemoteRoot");
            ftpUsername = text("ftpUsername");
            // Must come last in the group, because the store key is built from the user name, host
            // and port just read.
            takePassword(text("ftpPassword"));
        }
        // The dialog flag depends on the widget attribute: if only iBooksWidget is present,
        // iBooksShowDialog becomes false and not its default of true.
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

// Fills ftpPassword from the document if it holds one, otherwise from the credential store. The
// user name, host and port must already be set.
void PVRSettings::takePassword(const QString &fromDocument)
{
    ftpPassword.clear();
    const QString key = PCredentialStore::ftpKey(ftpUsername, ftpHost, ftpPort);
    PCredentialStore store(credentialService);
    if (!fromDocument.isEmpty()) {
        // A scene written before the store existed: used, and moved into the store, so that
        // the next save leaves it out.
        ftpPassword = fromDocument;
        if (PCredentialStore::available()) {
            store.write(key, fromDocument);
            // Remembering the pair lets the next writeXml see that this password needs no further
            // write.
            storedLogin = key;
            storedPassword = fromDocument;
        }
        return;
    }
    // Without a host there is no login to look up, so the store is not asked.
    if (ftpHost.isEmpty() || !PCredentialStore::available())
        return;
    QString secret, error;
    // A missing entry or a missing store is an ordinary case and leaves the password empty without
    // a message. Other failures also leave it empty but are logged with the host and the error
    // text.
    const PCredentialStore::Status status = store.readAndWait(key, &secret, credentialTimeoutMs, &error);
    if (status == PCredentialStore::Ok) {
        ftpPassword = secret;
        storedLogin = key;
        storedPassword = secret;
    }
    else if (status != PCredentialStore::NotFound && status != PCredentialStore::NoStore)
        qWarning().noquote() << QStringLiteral("The FTP password of %1 could not be read from the credential store: %2")
                                    .arg(ftpHost, error);
}

// The attribute names must match those in readDocument, because a name changed on one side only
// would silently read back as empty or as the default. The writer escapes quotes and angle
// brackets in values, so names and paths may contain them. imageExtension and backgroundColor are
// not part of the document.
QByteArray PVRSettings::xmlDocument() const
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("vr_data"));
    auto put = [&w](const char *key, const QString &value) { w.writeAttribute(QLatin1String(key), value); };
    auto num = [&put](const char *key, qint64 value) { put(key, QString::number(value)); };
    put("vr_enabled", flagText(vr_enabled));
    num("hFrames", hFrames);
    num("vFrames", vFrames);
    num("quality", quality);
    put("name", name);
    put("folder", folder);
    num("width", width);
    num("height", height);
    put("uAngleBegin", angleText(uAngleBegin));
    put("uAngleEnd", angleText(uAngleEnd));
    put("vAngleBegin", angleText(vAngleBegin));
    put("vAngleEnd", angleText(vAngleEnd));
    put("addResizableGUIButton", flagText(addResizableGUIButton));
    put("addPlayGUIButton", flagText(addPlayGUIButton));
    put("windowSize", flagText(windowSize));
    num("viewport_width", viewport_width);
    num("viewport_height", viewport_height);
    put("name_of_div", name_of_div);
    num("rotationDamping", rotationDamping);
    num("mouseSensitivity", mouseSensitivity);
    put("zoomOutEnabled", flagText(zoomOutEnabled));
    put("zoomInEnabled", flagText(zoomInEnabled));
    num("zoomOut", zoomOut);
    num("zoomIn", zoomIn);
    num("vrType", vrType);
    num("vrCenterType", vrCenterType);
    num("centerNodeId", centerNodeId);
    put("cameraSettingsChanged", flagText(cameraSettingsChanged));
    put("showLoading", flagText(showLoading));
    put("loadingIcon", loadingIcon);
    put("allowFullscreen", flagText(allowFullscreen));
    // Written even when empty, so a reread always enters the FTP branch. The password attribute is
    // empty there, which sends takePassword to the credential store.
    put("ftpHost", ftpHost);
    num("ftpPort", ftpPort);
    put("ftpRemoteRoot", ftpRemoteRoot);
    put("ftpUsername", ftpUsername);
    put("ftpPassword", QString()); // kept in the credential store
    put("iBooksWidget", flagText(iBooksWidget));
    put("iBooksShowDialog", flagText(iBooksShowDialog));
    num("animTimeRange", animTimeRange);
    put("animLoop", flagText(animLoop));
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// Saves the password first and then hands over the document. It can be const because the
// remembered login and password are mutable.
void PVRSettings::writeXml(orvRT_api *api) const
{
    const QString login = PCredentialStore::ftpKey(ftpUsername, ftpHost, ftpPort);
    // A password just read from the store matches both remembered values and is not written again.
    // Changing the port from 21 to 2121 changes the key, so the same password is stored under the
    // new login. An empty password writes nothing and leaves an existing entry as it is.
    if (!ftpPassword.isEmpty() && (login != storedLogin || ftpPassword != storedPassword)) {
        if (PCredentialStore::available()) {
            PCredentialStore store(credentialService);
            store.write(login, ftpPassword);
            storedLogin = login;
            storedPassword = ftpPassword;
        } else {
            qWarning().noquote() << QStringLiteral(
                "No credential store on this system: the FTP password is not saved with the scene.");
        }
    }
    // Comes after the store step, so the password is kept even when there is no render API to take
    // the document.
    if (!api)
        return;
    const char *text = nullptr;
    {
        // Covers both the append and the back() call. Otherwise another thread could append in
        // between, and this call would pick up the other record's text.
        QMutexLocker lock(&handedTextsLock);
        // Hex turns each byte into two ASCII characters, so the text holds no NUL before its end
        // and readXml can take it as a C string.
        handedTexts().push_back(xmlDocument().toHex()); // QByteArray keeps a terminating NUL
        text = handedTexts().back().constData();
    }
    // Zero-initialised, so the fields not set here have defined values when the API reads the
    // structure.
    orvRT_settings settings{};
    settings.item_value.p = const_cast<char *>(text);
    api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA);
}
