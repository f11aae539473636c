// FTP deployment of a turntable export (see the header).
#include "vr/PVRFtp.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "vr/PVRFtpDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Settles the settings of a deployment, asks what has to be asked, runs the upload dialog and
// offers the tag that embeds the result. Settings are merged from the scene and the preferences,
// and the pointer handed in wins over the program's own configuration, which may be absent. deploy
// loads the merged settings and passes them to deployWithSettings, where the dialog's accepted
// result becomes the return value. The tag is kept in the object, from where copyToClipboard takes
// it.
const PConfigurationContext *programPreferences(const PConfigurationContext *given)
{
    if (given)
        return given;
    PContext *hub = PContext::existingInstance();
    return hub ? hub->configuration : nullptr;
}
} // namespace

void loadVRFtpSettings(PVRFtpSettings &settings, const PVRSettings &turntable, bool *fromScene,
                       const PConfigurationContext *given)
{
    // Starting from defaults drops whatever the caller had in the struct; with neither a scene
    // host nor preferences, these defaults are the result.
    settings = PVRFtpSettings();
    const PConfigurationContext *preferences = programPreferences(given);
    // The host decides for all five connection values together. A scene that names a host but has
    // an empty password keeps the empty password; the preferences' one is not mixed in, as it may
    // belong to another server.
    const bool scene = !turntable.ftpHost.isEmpty();
    if (scene) {
        settings.ftpHost = turntable.ftpHost;
        settings.ftpPort = turntable.ftpPort;
        settings.ftpUsername = turntable.ftpUsername;
        settings.ftpPassword = turntable.ftpPassword;
        settings.ftpRemoteRoot = turntable.ftpRemoteRoot;
    } else if (preferences) {
        settings.ftpHost = preferences->ftpHost;
        settings.ftpPort = preferences->ftpPort;
        settings.ftpUsername = preferences->ftpUsername;
        settings.ftpPassword = preferences->ftpPassword;
        settings.ftpRemoteRoot = preferences->ftpRemoteRoot;
    }
    if (preferences) {
        settings.ftpConfirm = preferences->ftpConfirm;
        settings.ftpGenTag = preferences->ftpGenTag;
    }
    if (fromScene)
        *fromScene = scene;
}

// Uses the same merge as a real deployment, so the test logs in with the values that a deployment
// would use.
void testVRFtpSettings(const PVRSettings &turntable)
{
    PVRFtpSettings settings;
    loadVRFtpSettings(settings, turntable);
    PVRFtpDialog dialog(turntable, settings, true, false, nullptr);
    PModalDialogs::exec(dialog);
}

// The turntable settings are copied, but the preferences are kept as a plain pointer that this
// object does not own: they must outlive it. Null means the program's configuration, looked up
// again at each use.
PVRFtp::PVRFtp(const PVRSettings &turntableSettings, QWidget *parent, const PConfigurationContext *given)
    : QObject(parent), turntable(turntableSettings), parentWidget(parent), preferences(given)
{
}

// Follows the same precedence as loadVRFtpSettings, so true means that deploy will have a host
// name.
bool PVRFtp::isConfigured() const
{
    if (!turntable.ftpHost.isEmpty())
        return true;
    const PConfigurationContext *configuration = programPreferences(preferences);
    return configuration && !configuration->ftpHost.isEmpty();
}

bool PVRFtp::deploy()
{
    PVRFtpSettings settings;
    loadVRFtpSettings(settings, turntable, nullptr, preferences);
    return deployWithSettings(settings, false);
}

// The remote root serves as the path of the web address too. Root "www/", name "spin" and height
// 480 give the path /www/spin/spin.html and a height of 480px.
QString PVRFtp::embeddingTag(const PVRFtpSettings &settings, const PVRSettings &turntable)
{
    QString root = settings.ftpRemoteRoot;
    if (!root.startsWith(QLatin1Char('/')))
        root.prepend(QLatin1Char('/'));
    // The format string brings its own slash after the root. A root that is empty or "/" ends up
    // empty here, which leaves /spin/spin.html.
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return QStringLiteral("<iframe src=\"http://%1%2/%3/%3.html\" width=\"100%\" height=\"%4px\" frameborder=\"0\" "
                          "marginwidth=\"10px\"></iframe>")
        .arg(settings.ftpHost, root, turntable.name)
        .arg(turntable.height);
}

bool PVRFtp::deployWithSettings(const PVRFtpSettings &given, bool silent)
{
    // No is the default button, and any answer but Yes ends the run before something is sent.
    if (given.ftpConfirm && !silent &&
        PModalDialogs::message(QMessageBox::Question, parentWidget, tr("Confirmation"),
                               tr("Do you want to deploy to FTP now?"), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) != QMessageBox::Yes)
        return false;

    PVRFtpSettings settings = given;
    // An empty user name or "anonymous" in any case, such as "Anonymous", counts as an anonymous
    // login, for which an empty password raises no question.
    const bool anonymous = settings.ftpUsername.isEmpty() ||
                           settings.ftpUsername.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0;
    if (settings.ftpPassword.isEmpty() && !anonymous && !silent && !PModalDialogs::unattended()) {
        // No password kept (a machine without a credential store): asked for, for this run.
        bool ok = false;
        const QString password = PModalDialogs::getText(
            parentWidget, tr("FTP Password"),
            tr("Password of %1 on %2:").arg(settings.ftpUsername, settings.ftpHost), QString(), &ok, true);
        if (!ok)
            return false;
        settings.ftpPassword = password;
        // The password goes into the live configuration only if the host came from there: no
        // preferences were handed in, the scene names no host and the host is still the same. The
        // next deployment then finds it without asking, and a scene's password does not end up
        // with the preferences' host.
        if (PContext *hub = PContext::existingInstance(); hub && hub->configuration && !preferences &&
                                                          turntable.ftpHost.isEmpty() &&
                                                          hub->configuration->ftpHost == settings.ftpHost)
            hub->configuration->ftpPassword = password;
    }

    bool result = false;
    {
        // The block ends the dialog, and with it the uploader and its connection, before the tag
        // box opens.
        PVRFtpDialog dialog(turntable, settings, false, silent, parentWidget);
        // The dialog starts the upload in its constructor. If the export folder was missing it has
        // already been rejected there, and exec would open it again with nothing running.
        if (dialog.started())
            result = PModalDialogs::exec(dialog) == QDialog::Accepted;
    }

    if (result && settings.ftpGenTag && !silent) {
        tag = embeddingTag(settings, turntable);
        QMessageBox box(QMessageBox::Information, tr("iframe tag"),
                        tr("Use the following iframe HTML tag to embed the VR rendering into your site. The iframe "
                           "values can be updated to correct the source location of the VR or adjust width and "
                           "height.") +
                            QStringLiteral("\n\n") + tag,
                        QMessageBox::Ok, parentWidget);
        // A standard button with its own text, so that a scripted answer can choose it too.
        QPushButton *copy = box.addButton(QMessageBox::Apply);
        copy->setText(tr("Copy to Clipboard"));
        box.setDefaultButton(QMessageBox::Ok);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (PModalDialogs::exec(box) == QMessageBox::Apply)
            copyToClipboard();
    }
    return result;
}

void PVRFtp::copyToClipboard()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(tag);
}
