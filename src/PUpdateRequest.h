// The update-check request: what the installation is, as the separate updater program "orv_upd"
// receives it in hexadecimal on its command line, and the start of that program.
// Used by the main window's update check.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class PConfigurationContext;

struct PUpdateVersion
{
    qint32 major = 0;
    qint32 minor = 0;
    qint32 third = 0;
};

class PUpdateRequest
{
public:
    PUpdateRequest() = default;

    // The byte stream (Qt 4.8 data stream, big-endian) as lower-case hexadecimal text.
    QByteArray toHex() const;
    // language and beta from the configuration.
    void readConfiguration(const PConfigurationContext &configuration);

    // Empty, not null: a null string would go out as the length 0xFFFFFFFF.
    qint16 version = 3;
    QString vendor = QStringLiteral("");
    QString hardwareAddress = QStringLiteral("");
    QString extraText = QStringLiteral("");
    QString userName = QStringLiteral("");
    QString hostName = QStringLiteral("");
    QString system = QStringLiteral("");
    qint8 major = 0;
    qint8 minor = 0;
    qint8 build = 0;
    qint8 extraByte = 0;
    qint8 language = 0;
    qint8 reserved = 0;
    qint8 beta = 0;
    bool reservedFlag = false;
    bool automatic = false;
    QMap<QString, PUpdateVersion> pluginVersions;
    qint32 reservedNumber = 0;
    QList<PUpdateVersion> reservedList;
    qint32 reservedNumber2 = 0;
    qint32 reservedNumber3 = 0;
};

// The number the updater knows a language by; 0 for any other.
qint8 updateLanguageCode(const QString &language);
// The updater's proxy kind for the configuration's proxy type.
int updateProxyKind(int proxyType);
// "1.2" gives (1, 2, 0); texts without a point give no entry.
QMap<QString, PUpdateVersion> updatePluginVersions(const QMap<QString, QString> &versionTexts);

// The updater's arguments: request, automatic, proxy kind, host, port, user name and an empty
// last argument. The proxy password never goes on the command line, where every user of the
// machine can read it: startUpdater hands it over on the updater's standard input.
QStringList updaterArguments(const QByteArray &hexRequest, bool automatic, int proxyType,
                             const QString &proxyHost, int proxyPort, bool authenticate,
                             const QString &proxyUserName);
QStringList updaterArguments(const QByteArray &hexRequest, bool automatic,
                             const PConfigurationContext &configuration);

// The updater next to the program.
QString updaterPath(const QString &programFolder);
// Starts the updater detached (nobody waits for it, nothing is read back); when authentication
// is on, the password and a line feed are its standard input. False when it could not start.
bool startUpdater(const QString &program, const QStringList &arguments, const QByteArray &standardInput);
bool startUpdater(const PUpdateRequest &request, const PConfigurationContext &configuration);
