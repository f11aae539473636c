#include "PUpdateRequest.h"

#include "PConfigurationContext.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void writeVersion(QDataStream &out, const PUpdateVersion &v)
{
    out << v.major << v.minor << v.third;
}
} // namespace

QByteArray PUpdateRequest::toHex() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The updater reads the bytes as this format was first written.
    out.setVersion(QDataStream::Qt_4_8);
    out.setByteOrder(QDataStream::BigEndian);
    out << version << vendor << hardwareAddress << extraText << userName << hostName << system;
    out << major << minor << build << extraByte << language << reserved << beta;
    out << reservedFlag << automatic;
    out << quint32(pluginVersions.size());
    for (auto it = pluginVersions.constEnd(); it != pluginVersions.constBegin();) {
        --it;
        out << it.key();
        writeVersion(out, it.value());
    }
    out << reservedNumber;
    out << quint32(reservedList.size());
    for (const PUpdateVersion &v : reservedList)
        writeVersion(out, v);
    out << reservedNumber2 << reservedNumber3;
    return bytes.toHex();
}

void PUpdateRequest::readConfiguration(const PConfigurationContext &configuration)
{
    language = updateLanguageCode(configuration.language);
    beta = configuration.beta_updates == 1 ? 1 : 0;
}

qint8 updateLanguageCode(const QString &language)
{
    static const char *const names[] = {"chinese", "czech",  "german",  "french",  "italian",
                                        "japanese", "korean", "polish", "spanish", "traditional_chinese"};
    for (int i = 0; i < 10; ++i)
        if (language == QLatin1String(names[i]))
            return qint8(i + 1);
    return 0;
}

int updateProxyKind(int proxyType)
{
    switch (proxyType) {
    case 0: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return 0;
    }
}

QMap<QString, PUpdateVersion> updatePluginVersions(const QMap<QString, QString> &versionTexts)
{
    QMap<QString, PUpdateVersion> versions;
    for (auto it = versionTexts.constBegin(); it != versionTexts.constEnd(); ++it) {
        const QStringList parts = it.value().split('.');
        if (parts.size() >= 2)
            versions.insert(it.key(), PUpdateVersion{parts[0].toInt(), parts[1].toInt(), 0});
    }
    return versions;
}

QStringList updaterArguments(const QByteArray &hexRequest, bool automatic, int proxyType,
                             const QString &proxyHost, int proxyPort, bool authenticate,
                             const QString &proxyUserName)
{
    return {QString::fromLatin1(hexRequest),
            automatic ? QStringLiteral("1") : QStringLiteral("0"),
            QString::number(updateProxyKind(proxyType)),
            proxyHost,
            QString::number(proxyPort),
            authenticate ? proxyUserName : QString(),
            QString()};
}

QStringList updaterArguments(const QByteArray &hexRequest, bool automatic,
                             const PConfigurationContext &configuration)
{
    return updaterArguments(hexRequest, automatic, configuration.proxy_type, configuration.proxy_host,
                            configuration.proxy_port, configuration.enable_proxy_authentication,
                            configuration.proxy_username);
}

QString updaterPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("orv_upd"));
}

bool startUpdater(const QString &program, const QStringList &arguments, const QByteArray &standardInput)
{
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return false;

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return false;
    // A second pipe tells whether exec worked: it closes on exec, or carries the errno.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }

    const pid_t child = fork();
    if (child == 0) {
        // The intermediate child leaves at once, so the updater belongs to init and nobody
        // has to wait for it.
        setsid();
        if (fork() != 0)
            _exit(0);
        dup2(input[0], STDIN_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2(devNull, STDOUT_FILENO);
        execv(argv[0], argv.data());
        const int error = errno;
        ssize_t ignored = write(status[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(input[0]);
    close(status[1]);
    if (child < 0) {
        close(input[1]);
        close(status[0]);
        return false;
    }
    int ignored = 0;
    while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }

    int error = 0;
    ssize_t got;
    do
        got = read(status[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(status[0]);
    const bool started = got == 0;

    // Small enough for the pipe's buffer: this never blocks on a reader.
    if (started && !standardInput.isEmpty()) {
        const char *data = standardInput.constData();
        qsizetype left = standardInput.size();
        while (left > 0) {
            const ssize_t written = write(input[1], data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= written;
        }
    }
    close(input[1]);
    return started;
}

bool startUpdater(const PUpdateRequest &request, const PConfigurationContext &configuration)
{
    const QStringList arguments = updaterArguments(request.toHex(), request.automatic, configuration);
    const QByteArray input = configuration.enable_proxy_authentication
                                 ? configuration.proxy_password.toUtf8() + '\n'
                                 : QByteArray();
    return startUpdater(updaterPath(configuration.program_folder), arguments, input);
}
