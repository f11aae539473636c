// The FTP client (see the header). libcurl speaks the protocol: every command is one easy
// transfer on the same handle, which keeps the logged-in control connection between them;
// the client keeps the working folder and hands curl the full path each time.
#include "libs/vr/PFtpClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIODevice>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// Applies to one address at a time: a host that resolves to two addresses may take twice this long
// before the connection check gives up.
constexpr int connectTimeoutSeconds = 30;
// A server that stops answering or a transfer that stalls ends in an error, never a hang.
std::atomic<int> stallSeconds{60};
// Declared long because curl_easy_setopt takes variadic arguments and reads exactly a long for
// this option; an int passed there would need a cast.
constexpr long quitTimeoutSeconds = 5;

// curl_global_init must run once before other libcurl use, so each worker comes through here
// before its thread starts and call_once lets just the first one do the work.
void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString tr(const char *text)
{
    return QCoreApplication::translate("PFtpClient", text);
}

// An IPv6 literal needs brackets in a URL, or its colons would run into the port: "::1" becomes
// "[::1]", while "[::1]" and "example.org" stay as they are.
QString urlHost(const QString &host)
{
    return host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')) ? QLatin1Char('[') + host + QLatin1Char(']')
                                                                                : host;
}
} // namespace

// Tries each line as a Unix listing first and then as a DOS one; a line that fits neither yields
// no entry. "-rw-r--r-- 1 ftp ftp 1234 Jan 05 12:30 a b.txt" gives the file "a b.txt" of 1234
// bytes, and "01-05-24 09:15AM <DIR> textures" gives a folder of size 0.
QList<PFtpEntry> parseFtpListing(const QByteArray &text)
{
    // The group column is optional, since some servers leave it out. Just one whitespace character
    // is taken after the date, so a name that itself begins with a space keeps it.
    static const QRegularExpression unixLine(
        QStringLiteral("^([\\-dlbcps])[\\w\\-+.@]{9,}\\s+\\d+\\s+\\S+\\s+(?:\\S+\\s+)?(\\d+)\\s+"
                       "(\\w{3}\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4}))\\s(.+)$"));
    static const QRegularExpression dosLine(
        QStringLiteral("^\\d{2}-\\d{2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}(?:AM|PM)?\\s+(<DIR>|\\d+)\\s+(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    QList<PFtpEntry> entries;
    for (QByteArray raw : text.split('\n')) {
        // Listing lines normally end in CR LF; a CR left on would become part of the file name and
        // break comparisons by name.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        PFtpEntry entry;
        QRegularExpressionMatch m = unixLine.match(line);
        if (m.hasMatch()) {
            const QChar kind = m.captured(1).at(0);
            entry.name = m.captured(4);
            entry.isDir = kind == QLatin1Char('d');
            entry.isFile = kind == QLatin1Char('-');
            entry.size = m.captured(2).toLongLong();
            // Neither flag is set for a link, so a caller that looks at isFile or isDir alone will
            // pass it over.
            if (kind == QLatin1Char('l')) {
                // "name -> target": the link's own name; whether it is a folder is unknown.
                const int arrow = entry.name.indexOf(QLatin1String(" -> "));
                // "tex -> /data/tex" becomes "tex". An arrow at position 0 is left alone, because
                // cutting there would leave an empty name.
                if (arrow > 0)
                    entry.name.truncate(arrow);
            }
        } else if ((m = dosLine.match(line)).hasMatch()) {
            entry.name = m.captured(2);
            entry.isDir = m.captured(1).compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0;
            entry.isFile = !entry.isDir;
            entry.size = entry.isDir ? 0 : m.captured(1).toLongLong();
        } else {
            // Summary lines such as "total 12" and blank lines end up here; they are no error.
            continue;
        }
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String(".."))
            continue;
        entries.append(entry);
    }
    return entries;
}

// Runs the client's commands one after another on a thread of its own. The owner's thread adds
// jobs under the mutex; the worker thread takes them, performs them with blocking curl calls and
// posts every result back as an event, so the client's fields and signals are touched on the
// client's thread and not here.
class PFtpWorker
{
public:
    // What first and second hold depends on the kind: host and port as text for ConnectToHost,
    // user and password for Login, and a name or path in first alone for Cd, Mkdir and Put. The
    // device is used by Put and is not owned.
    struct Job
    {
        int id = 0;
        PFtpClient::Command kind = PFtpClient::None;
        QString first, second;
        QIODevice *device = nullptr;
        // The number of failures the owner had been told of when it queued the job; run() compares
        // it with its own count to recognise stale jobs.
        int epoch = 0;
    };

    explicit PFtpWorker(PFtpClient *owner) : client(owner)
    {
        initialiseCurl();
        // Started in the body and not in the initialiser list: the mutex, the queue and the other
        // members declared after the thread must exist before run() uses them.
        thread = std::thread([this] { run(); });
    }

    // Jobs still queued are discarded without a signal. A running transfer notices the flag in its
    // curl callbacks and ends early, so the join waits for that and not for the whole transfer.
    ~PFtpWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex although it is atomic: otherwise the worker could test its wait
            // condition, miss the change and the notification, and sleep on while join() waits for
            // it.
            stopping.store(true, std::memory_order_release);
            queue.clear();
        }
        wake.notify_all();
        thread.join();
        // The handle belongs to the worker thread, so it may be touched here only after the join.
        closeHandle();
    }

    void add(const Job &job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(job);
            // Counted in the same locked step as the push, so busy() cannot see a queued job that
            // is not yet counted.
            ++outstanding;
        }
        wake.notify_one();
    }

    // True from the moment a job is added until it has finished, including while it runs and the
    // queue is already empty. It can turn false shortly before the client receives
    // commandFinished, which is still on its way as an event.
    bool busy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return outstanding > 0;
    }

private:
    // Everything below runs on the worker thread; the client hears of it through queued calls.
    template <typename F>
    void post(F &&f)
    {
        // The functor runs later on the client's thread, so it must capture by value; references
        // to the worker's locals would dangle. Events arrive in the order they were posted, and
        // those still waiting when the client is destroyed are dropped by Qt.
        QMetaObject::invokeMethod(client, std::forward<F>(f), Qt::QueuedConnection);
    }

    void setState(PFtpClient::State state)
    {
        // Compared with the worker's own copy, since currentState is written on the client's
        // thread and may lag behind. Repeated states, such as Unconnected after a failed connect
        // and again from dropConnection(), give one signal.
        if (state == reportedState)
            return;
        reportedState = state;
        PFtpClient *c = client;
        post([c, state] {
            c->currentState = state;
            emit c->stateChanged(int(state));
        });
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers spurious wake-ups and a job that was added before the wait
                // began.
                wake.wait(lock, [this] { return stopping.load(std::memory_order_acquire) || !queue.empty(); });
                if (stopping.load(std::memory_order_acquire))
                    break;
                job = queue.front();
                queue.pop_front();
                // Suppose the first failure raises failures to 1 and the owner, not yet told,
                // queues a job with epoch 0: 0 < 1, so it is dropped. It gets neither
                // commandStarted nor commandFinished; the done signal of the failure stands for
                // it.
                if (job.epoch < failures) {
                    // Queued before the owner had heard of the last failure: dropped with it.
                    --outstanding;
                    continue;
                }
            }
            PFtpClient *c = client;
            const int id = job.id;
            const PFtpClient::Command kind = job.kind;
            post([c, id, kind] {
                c->runningId = id;
                c->runningCommand = kind;
                emit c->commandStarted(id);
            });
            QString error;
            PFtpClient::Error code = PFtpClient::NoError;
            const bool ok = execute(job, &error, &code);
            // On shutdown the loop ends without reporting the interrupted command, whose failure
            // would only be a result of the abort.
            if (stopping.load(std::memory_order_acquire))
                break;
            bool last;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // One failure cancels everything behind it, because later commands usually rely on
                // earlier ones, as a Put does on the Cd before it. With three jobs waiting,
                // outstanding falls by three here and by one more below for the job that failed.
                if (!ok) {
                    outstanding -= int(queue.size());
                    queue.clear();
                    ++failures;
                }
                --outstanding;
                // Read under the lock together with the count; it decides whether done is emitted
                // for a successful command.
                last = queue.empty();
            }
            // The error fields are set before commandFinished so that a slot can read them. A job
            // queued from that slot after a failure still has the old epoch and is dropped; one
            // queued from the done slot has the new epoch and runs.
            post([c, id, ok, error, code, last] {
                if (!ok) {
                    c->lastError = code;
                    c->lastErrorText = error;
                }
                emit c->commandFinished(id, !ok);
                // What the owner queued in answer to the failure goes with the dropped queue.
                if (!ok)
                    ++c->failuresSeen;
                if (last || !ok) {
                    c->runningId = 0;
                    c->runningCommand = PFtpClient::None;
                    emit c->done(!ok);
                }
            });
            // The connection is given up with the queue (after the failure was told, so that
            // its text is known when the connection is seen to close): what comes next starts anew.
            if (!ok)
                dropConnection();
        }
    }

    // Ends the connection with QUIT; a server that does not answer it is not waited for long.
    void closeHandle()
    {
        if (!curl)
            return;
        // Cleaning up the handle sends QUIT and waits for the reply, so the longer timeout of the
        // last transfer is replaced first.
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, quitTimeoutSeconds);
        curl_easy_cleanup(curl);
        curl = nullptr;
    }

    // Forgetting the login as well makes later commands fail with NotConnected until login() has
    // succeeded again.
    void dropConnection()
    {
        closeHandle();
        loggedIn = false;
        setState(PFtpClient::Unconnected);
    }

    bool execute(const Job &job, QString *error, PFtpClient::Error *code)
    {
        // These three work without a login, so they are handled before the check below. Close
        // succeeds even when there is no connection.
        switch (job.kind) {
        case PFtpClient::ConnectToHost:
            return connectToHost(job.first, job.second.toUShort(), error, code);
        case PFtpClient::Login:
            return login(job.first, job.second, error, code);
        case PFtpClient::Close:
            setState(PFtpClient::Closing);
            closeHandle();
            loggedIn = false;
            setState(PFtpClient::Unconnected);
            return true;
        default:
            break;
        }
        if (!loggedIn) {
            *code = PFtpClient::NotConnected;
            *error = tr("Not connected");
            return false;
        }
        switch (job.kind) {
        case PFtpClient::List:
            return list(error, code);
        case PFtpClient::Cd:
            return changeFolder(job.first, error, code);
        case PFtpClient::Mkdir:
            return makeFolder(job.first, error, code);
        case PFtpClient::Put:
            return upload(job.device, job.first, error, code);
        default:
            *code = PFtpClient::UnknownError;
            *error = tr("Unknown command");
            return false;
        }
    }

    // Name lookup and a TCP connection to the server's port, so that an unreachable host is
    // told apart from a refused login; the logged-in connection is libcurl's.
    bool connectToHost(const QString &name, quint16 portNumber, QString *error, PFtpClient::Error *code)
    {
        // Any earlier session ends first; its login and connection must not be carried over to the
        // new host.
        closeHandle();
        loggedIn = false;
        host = name;
        port = portNumber;
        setState(PFtpClient::HostLookup);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const QByteArray service = QByteArray::number(port);
        // An empty name is refused without a lookup.
        if (name.isEmpty() || getaddrinfo(name.toUtf8().constData(), service.constData(), &hints, &found) != 0 || !found) {
            *code = PFtpClient::HostNotFound;
            *error = tr("Host %1 not found").arg(name);
            return false;
        }
        setState(PFtpClient::Connecting);
        int lastErrno = 0;
        bool connected = false;
        // Tries the resolved addresses in turn until one accepts, so a host with an unreachable
        // IPv6 address can still be found by IPv4. The socket is closed again each time, as it
        // serves only as a test.
        for (addrinfo *a = found; a && !connected && !stopping.load(std::memory_order_acquire); a = a->ai_next) {
            const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                lastErrno = errno;
                continue;
            }
            // Non-blocking, so that connect() returns at once and the wait can be limited and
            // interrupted by a shutdown.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                connected = true;
            } else if (errno == EINPROGRESS) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(connectTimeoutSeconds);
                pollfd p{fd, POLLOUT, 0};
                // Stands if the loop below runs out of time; any other outcome overwrites it.
                lastErrno = ETIMEDOUT;
                while (!stopping.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
                    // Waits in slices of 200 ms, so a shutdown is noticed within about that time
                    // and not after the full timeout.
                    const int r = poll(&p, 1, 200);
                    if (r > 0) {
                        int soError = 0;
                        socklen_t length = sizeof soError;
                        // A writable socket only means that the attempt has ended; SO_ERROR tells
                        // whether it succeeded (0) or why it failed, for example ECONNREFUSED.
                        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
                        connected = soError == 0;
                        lastErrno = soError;
                        break;
                    }
                    if (r < 0 && errno != EINTR) {
                        lastErrno = errno;
                        break;
                    }
                }
            } else {
                lastErrno = errno;
            }
            ::close(fd);
        }
        freeaddrinfo(found);
        if (!connected) {
            *code = lastErrno == ECONNREFUSED ? PFtpClient::ConnectionRefused : PFtpClient::UnknownError;
            *error = lastErrno == ECONNREFUSED ? tr("Connection refused to host %1").arg(name)
                                               : tr("Connecting to host %1 failed: %2")
                                                     .arg(name, QString::fromLocal8Bit(std::strerror(lastErrno)));
            setState(PFtpClient::Unconnected);
            return false;
        }
        setState(PFtpClient::Connected);
        return true;
    }

    bool login(const QString &userName, const QString &secret, QString *error, PFtpClient::Error *code)
    {
        if (host.isEmpty()) {
            *code = PFtpClient::NotConnected;
            *error = tr("Not connected");
            return false;
        }
        // Kept as members because perform() resets the handle and has to give curl the login again
        // for every transfer.
        user = userName.toUtf8();
        password = secret.toUtf8();
        folder.clear();
        if (!curl)
            curl = curl_easy_init();
        // libcurl has no separate login step: a transfer without a body on the login folder makes
        // it connect and send the user and password.
        if (!perform(urlOf(folder, QString()), Operation::None, nullptr, error, code))
            return false;
        loggedIn = true;
        setState(PFtpClient::LoggedIn);
        return true;
    }

    bool list(QString *error, PFtpClient::Error *code)
    {
        // The write callback appends, so what an earlier listing left must go first.
        listing.clear();
        if (!perform(urlOf(folder, QString()), Operation::List, nullptr, error, code))
            return false;
        PFtpClient *c = client;
        // Posted before run() posts commandFinished, so the owner has received every entry by the
        // time the command is reported as finished.
        for (const PFtpEntry &entry : parseFtpListing(listing))
            post([c, entry] { emit c->listInfo(entry); });
        return true;
    }

    bool changeFolder(const QString &path, QString *error, PFtpClient::Error *code)
    {
        // A leading slash starts again at the login folder, anything else at the working folder.
        // From a/b, "../c" gives a/c and "/c" gives c; ".." at the login folder stays there.
        QStringList target = path.startsWith(QLatin1Char('/')) ? QStringList() : folder;
        for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String(".."))
                target.isEmpty() ? void() : target.removeLast();
            else if (part != QLatin1String("."))
                target.append(part);
        }
        // curl changes into the folder, so a missing one fails here and not at the next upload.
        if (!perform(urlOf(target, QString()), Operation::None, nullptr, error, code))
            return false;
        // Taken over only after the server accepted it, so a failed change leaves the old working
        // folder in place.
        folder = target;
        return true;
    }

    bool makeFolder(const QString &name, QString *error, PFtpClient::Error *code)
    {
        const QByteArray command = "MKD " + name.toUtf8();
        // FTP commands end at a line break, so a name containing one would be sent as two
        // commands.
        if (command.contains('\r') || command.contains('\n')) {
            *code = PFtpClient::UnknownError;
            *error = tr("Invalid folder name \"%1\"").arg(name);
            return false;
        }
        // Sent as a command after the transfer, when curl has already changed into the working
        // folder, so the bare name is relative to it. The list must live until perform() returns,
        // as curl does not copy it.
        curl_slist *commands = curl_slist_append(nullptr, command.constData());
        const bool ok = perform(urlOf(folder, QString()), Operation::None, commands, error, code);
        curl_slist_free_all(commands);
        return ok;
    }

    // The bytes go to a temporary name and are renamed once whole: an upload cut short never
    // leaves a part of the file under its real name.
    bool upload(QIODevice *device, const QString &name, QString *error, PFtpClient::Error *code)
    {
        // The worker thread reads the device, so the owner must keep it open and leave it alone
        // until commandFinished.
        if (!device || !device->isReadable()) {
            *code = PFtpClient::UnknownError;
            *error = tr("Cannot read the data for \"%1\"").arg(name);
            return false;
        }
        const QString temporary = PFtpClient::temporaryNameOf(name);
        const QByteArray from = "RNFR " + temporary.toUtf8(), to = "RNTO " + name.toUtf8();
        if (to.contains('\r') || to.contains('\n')) {
            *code = PFtpClient::UnknownError;
            *error = tr("Invalid file name \"%1\"").arg(name);
            return false;
        }
        source = device;
        uploadTotal = device->size();
        // No real count is -1, so the following report of 0 is sent even if the last upload also
        // ended at 0, as with an empty file.
        reportedUpload = -1;
        reportProgress(0);
        const bool sent = perform(urlOf(folder, temporary), Operation::Upload, nullptr, error, code);
        // Besides dropping the borrowed pointer, this keeps onProgress quiet during the size check
        // and the rename, whose upload count of 0 would set the progress back.
        source = nullptr;
        if (!sent)
            return false;
        // A server may end the data connection early and still say the transfer is complete:
        // only a file of the local size gets its real name.
        qint64 onServer = -1;
        if (!remoteSize(temporary, &onServer, error, code))
            return false;
        // With 1000 bytes here and 600 on the server, the temporary file is removed and the error
        // names both numbers; -1 means the server does not know the file.
        if (onServer != uploadTotal) {
            removeRemote(temporary);
            *code = PFtpClient::UnknownError;
            *error = onServer < 0 ? tr("\"%1\" is not on the server after its upload").arg(name)
                                  : tr("\"%1\" arrived incomplete: the server has %2 of its %3 bytes")
                                        .arg(name)
                                        .arg(onServer)
                                        .arg(uploadTotal);
            return false;
        }
        // RNTO has to follow RNFR directly, so both go into one list for the same transfer, in
        // this order.
        curl_slist *rename = curl_slist_append(nullptr, from.constData());
        rename = curl_slist_append(rename, to.constData());
        const bool ok = perform(urlOf(folder, QString()), Operation::None, rename, error, code);
        curl_slist_free_all(rename);
        // Usually the last progress callback has already reported this value, and then nothing is
        // sent; otherwise it makes sure a successful upload ends at its total.
        if (ok)
            reportProgress(uploadTotal);
        return ok;
    }

    // The size of a file in the working folder as the server tells it (SIZE; the folder's
    // listing where the server has no SIZE); -1 when the server does not know the file.
    bool remoteSize(const QString &name, qint64 *size, QString *error, PFtpClient::Error *code)
    {
        *size = -1;
        if (!perform(urlOf(folder, name), Operation::None, nullptr, error, code))
            return false;
        curl_off_t length = -1;
        // With no body requested, curl asks for the size only and reports it as the content
        // length; a negative length means the server gave none, and the listing is used.
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            *size = qint64(length);
            return true;
        }
        listing.clear();
        if (!perform(urlOf(folder, QString()), Operation::List, nullptr, error, code))
            return false;
        for (const PFtpEntry &entry : parseFtpListing(listing))
            if (entry.isFile && entry.name == name)
                *size = entry.size;
        listing.clear();
        return true;
    }

    // Best effort: the connection may be what failed.
    void removeRemote(const QString &name)
    {
        const QByteArray command = "DELE " + name.toUtf8();
        if (command.contains('\r') || command.contains('\n'))
            return;
        curl_slist *commands = curl_slist_append(nullptr, command.constData());
        // Separate variables, so that a failed removal does not replace the error the caller is
        // about to report.
        QString ignored;
        PFtpClient::Error ignoredCode = PFtpClient::NoError;
        perform(urlOf(folder, QString()), Operation::None, commands, &ignored, &ignoredCode);
        curl_slist_free_all(commands);
    }

    QByteArray urlOf(const QStringList &path, const QString &file) const
    {
        QByteArray url = "ftp://" + QUrl::toPercentEncoding(urlHost(host), "[]:") + ':' + QByteArray::number(port) + '/';
        for (const QString &part : path)
            url += QUrl::toPercentEncoding(part) + '/';
        if (!file.isEmpty())
            url += QUrl::toPercentEncoding(file);
        return url;
    }

    enum class Operation { None, List, Upload };

    // Every request to the server after the connection test passes through here. The reset clears
    // all options, so whatever a transfer needs must be set again below. A handle must exist,
    // which login() sees to, and uploadTotal and source must be set before an Upload.
    bool perform(const QByteArray &url, Operation operation, curl_slist *postCommands, QString *error,
                 PFtpClient::Error *code)
    {
        // Reset keeps the live connection; the same host and login reuse it.
        curl_easy_reset(curl);
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        // Keeps curl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connectTimeoutSeconds));
        const long stall = stallSeconds.load(std::memory_order_relaxed);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
        // Fewer than 1 byte per second for the stall time ends the transfer, so a slow upload may
        // take as long as it needs while it keeps moving.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
        // Passive data connections go to the control connection's address, never to one the
        // server names.
        curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
        // Verbose mode is what makes curl call onDebug, the source of lastReply; without it a
        // refusal would lose the server's words.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &PFtpWorker::onDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        // Progress is off by default, and then onProgress would not be called: no upload progress,
        // and no way to stop a waiting transfer at shutdown.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &PFtpWorker::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        switch (operation) {
        case Operation::None:
            // Logs in and changes into the folder but transfers no data; any commands given are
            // still sent.
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            break;
        case Operation::List:
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &PFtpWorker::onListData);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
            break;
        case Operation::Upload:
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &PFtpWorker::onReadData);
            curl_easy_setopt(curl, CURLOPT_READDATA, this);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(uploadTotal));
            break;
        }
        if (postCommands)
            curl_easy_setopt(curl, CURLOPT_POSTQUOTE, postCommands);
        // Cleared so that a refusal from an earlier command cannot be reported as the reason for
        // this one.
        lastReplyCode = 0;
        lastReply.clear();
        const CURLcode result = curl_easy_perform(curl);
        if (result == CURLE_OK)
            return true;
        *code = result == CURLE_COULDNT_RESOLVE_HOST ? PFtpClient::HostNotFound
                : result == CURLE_COULDNT_CONNECT    ? PFtpClient::ConnectionRefused
                                                     : PFtpClient::UnknownError;
        // The server's own words where it refused; plain words for a server that went silent
        // or away (curl's own account goes to the log); curl's account otherwise.
        const QString detail = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        // FTP replies from 400 up are refusals. After "550 No such folder" the text is curl's
        // description of the error followed by "550 No such folder".
        if (lastReplyCode >= 400) {
            *error = QStringLiteral("%1: %2 %3")
                         .arg(QString::fromUtf8(curl_easy_strerror(result)))
                         .arg(lastReplyCode)
                         .arg(lastReply);
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            *error = tr("The server stopped answering for %1 seconds").arg(stall);
        } else if (result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR || result == CURLE_GOT_NOTHING ||
                   result == CURLE_PARTIAL_FILE || result == CURLE_WEIRD_SERVER_REPLY) {
            *error = tr("The connection to the server was lost");
        } else {
            *error = detail;
        }
        if (*error != detail)
            post([detail] { qDebug().noquote() << "FTP - curl:" << detail; });
        return false;
    }

    void reportProgress(qint64 done)
    {
        // curl calls the progress callback often without any change; only a new count becomes an
        // event for the client.
        if (done == reportedUpload)
            return;
        reportedUpload = done;
        PFtpClient *c = client;
        const qint64 total = uploadTotal;
        post([c, done, total] { emit c->dataTransferProgress(done, total); });
    }

    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        // Only the server's replies: what we send carries the password.
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto *w = static_cast<PFtpWorker *>(self);
        QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
        bool numeric = false;
        const int replyCode = line.left(3).toInt(&numeric);
        // Lines without a leading three-character number, such as the inner text of a multi-line
        // reply, leave the last code untouched.
        if (!numeric || line.size() < 3)
            return 0;
        const QString detail = line.mid(4);
        // A multi-line reply's last line ("227 ...") carries the code; the others show as "227-".
        if (line.size() > 3 && line.at(3) == QLatin1Char('-'))
            return 0;
        w->lastReplyCode = replyCode;
        w->lastReply = detail;
        PFtpClient *c = w->client;
        w->post([c, replyCode, detail] { emit c->rawCommandReply(replyCode, detail); });
        return 0;
    }

    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto *w = static_cast<PFtpWorker *>(self);
        if (w->stopping.load(std::memory_order_acquire))
            return 1; // aborts the transfer
        // Only a running upload has a source; during other transfers the count says nothing about
        // the file.
        if (w->source)
            w->reportProgress(qint64(uploaded));
        return 0;
    }

    static size_t onListData(char *data, size_t size, size_t count, void *self)
    {
        auto *w = static_cast<PFtpWorker *>(self);
        // The data arrives in pieces that may end in the middle of a line, so it is only collected
        // here and parsed once the transfer is complete. Returning less than the size given would
        // make curl abort.
        w->listing.append(data, qsizetype(size * count));
        return size * count;
    }

    static size_t onReadData(char *buffer, size_t size, size_t count, void *self)
    {
        auto *w = static_cast<PFtpWorker *>(self);
        if (w->stopping.load(std::memory_order_acquire))
            return CURL_READFUNC_ABORT;
        const qint64 read = w->source->read(buffer, qint64(size * count));
        // 0 tells curl that the data has ended; a read error must abort instead, or it would look
        // like the end of the file.
        return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
    }

    PFtpClient *client;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    int outstanding = 0;
    // Changed by the worker under the mutex; the client's failuresSeen follows once the posted
    // failure has been delivered.
    int failures = 0;
    std::atomic<bool> stopping{false};

    // The worker thread's own.
    CURL *curl = nullptr;
    QString host;
    quint16 port = 21;
    QByteArray user, password;
    bool loggedIn = false;
    QStringList folder; // the working folder below the login folder
    // The last state posted to the client, kept here so that the worker need not read the client's
    // own field.
    PFtpClient::State reportedState = PFtpClient::Unconnected;
    QByteArray listing;
    QIODevice *source = nullptr;
    qint64 uploadTotal = 0;
    qint64 reportedUpload = -1;
    int lastReplyCode = 0;
    QString lastReply;
};

PFtpClient::PFtpClient(QObject *parent) : QObject(parent), worker(std::make_unique<PFtpWorker>(this)) {}

// Defined here, where PFtpWorker is complete, as unique_ptr needs that to delete it. The worker is
// joined while the QObject base still exists, so its last posts have a valid receiver.
PFtpClient::~PFtpClient() = default;

// Returns at once; the command's signals come later as events, so a caller on the client's thread
// has the id before commandStarted can arrive. The id counter has no lock, so commands must come
// from one thread.
int PFtpClient::enqueue(Command kind, const QString &first, const QString &second, QIODevice *device)
{
    PFtpWorker::Job job;
    job.id = nextId++;
    job.kind = kind;
    job.first = first;
    job.second = second;
    job.device = device;
    job.epoch = failuresSeen;
    worker->add(job);
    return job.id;
}

int PFtpClient::connectToHost(const QString &host, quint16 port)
{
    return enqueue(ConnectToHost, host, QString::number(port));
}

int PFtpClient::login(const QString &user, const QString &password)
{
    return enqueue(Login, user, password);
}

int PFtpClient::list()
{
    return enqueue(List, QString());
}

int PFtpClient::cd(const QString &folder)
{
    return enqueue(Cd, folder);
}

int PFtpClient::mkdir(const QString &folder)
{
    return enqueue(Mkdir, folder);
}

// The device stays the caller's and must outlive the command. If an earlier command fails, a
// waiting put is dropped without a commandFinished of its own, so cleaning up should also happen
// on done.
int PFtpClient::put(QIODevice *device, const QString &name)
{
    return enqueue(Put, name, QString(), device);
}

QString PFtpClient::temporaryNameOf(const QString &name)
{
    return name + QStringLiteral(".part");
}

// Shared by all clients in the program and read at the start of each transfer, so one already
// running keeps its old value. At least 1, because 0 would switch curl's stall check off.
void PFtpClient::setStallTimeout(int seconds)
{
    stallSeconds.store(qMax(1, seconds), std::memory_order_relaxed);
}

// Waits its turn in the queue: commands added earlier are finished first, and a running transfer
// is not interrupted.
int PFtpClient::close()
{
    return enqueue(Close, QString());
}

bool PFtpClient::hasPendingCommands() const
{
    return worker->busy();
}
