// Render nodes on this machine as if on machines of their own: each node in a network
// namespace of its own, joined to a "studio" namespace by a veth pair, held to a few CPUs,
// and in a session of its own: where the kernel shares the processors between sessions
// (sched_autogroup), nodes of one session would split one session's share of a busy machine
// among them, and three nodes would render little more than one.
// The test (and the queue it starts) enter the studio namespace, so the addresses are
// private to this run and other runs at the same time never meet them. Needs root.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

class NetnsCluster {
public:
    // Empty when this machine can run the cluster, else why not.
    static QString whyNot()
    {
        if (::geteuid() != 0)
            return QStringLiteral("render nodes run in network namespaces of their own, which only root can make "
                                  "(CI runs the suite as root)");
        QProcess list;
        list.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
        if (!list.waitForFinished(20000) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0)
            return QStringLiteral("the \"ip\" program cannot list network namespaces");
        return {};
    }

    ~NetnsCluster()
    {
        for (auto &node : nodes)
            stop(node);
        for (const QString &name : namespaces)
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), name});
    }

    // Makes the studio and count node namespaces; node i answers at address(i).
    bool create(int count, QString &reason)
    {
        tag = QString::number(QRandomGenerator::system()->generate() & 0xffffff, 16);
        studio = QStringLiteral("prismel-studio-%1").arg(tag);
        if (!ip({"netns", "add", studio}, reason) || !ip({"-n", studio, "link", "set", "lo", "up"}, reason))
            return false;
        namespaces << studio;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("prismel-node%1-%2").arg(i).arg(tag);
            const QString here = QStringLiteral("pq%1n%2").arg(tag).arg(i), there = QStringLiteral("pn%1n%2").arg(tag).arg(i);
            if (!ip({"netns", "add", name}, reason))
                return false;
            namespaces << name;
            if (!ip({"-n", name, "link", "set", "lo", "up"}, reason) ||
                !ip({"link", "add", here, "type", "veth", "peer", "name", there}, reason) ||
                !ip({"link", "set", here, "netns", studio}, reason) || !ip({"link", "set", there, "netns", name}, reason) ||
                !ip({"-n", studio, "addr", "add", QStringLiteral("10.77.%1.1/24").arg(i + 1), "dev", here}, reason) ||
                !ip({"-n", studio, "link", "set", here, "up"}, reason) ||
                !ip({"-n", name, "addr", "add", address(i) + "/24", "dev", there}, reason) ||
                !ip({"-n", name, "link", "set", there, "up"}, reason))
                return false;
            nodeNamespaces << name;
            nodes.emplace_back();
        }
        return true;
    }

    // This thread, and every process it starts from now on, on the studio's network.
    bool enterStudio(QString &reason)
    {
        const int fd = ::open(QFile::encodeName("/run/netns/" + studio).constData(), O_RDONLY | O_CLOEXEC);
        const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!entered)
            reason = QStringLiteral("cannot enter the namespace %1").arg(studio);
        return entered;
    }

    static QString address(int i) { return QStringLiteral("10.77.%1.2").arg(i + 1); }
    static constexpr quint16 port = 33340;

    // The CPUs this process may run on, from which the nodes are given CPUs of their own.
    static QList<int> allowedCpus()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        QList<int> cpus;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set))
                    cpus << c;
        return cpus;
    }

    // Starts node i on its own CPUs with the given threads; true once it listens.
    bool startNode(int i, const QString &program, const QString &keyFile, const QString &dataFolder,
                   const QString &cpus, int threads, int waitMs)
    {
        Node &node = nodes.at(i);
        stop(node);
        node.process = std::make_unique<QProcess>();
        node.log.clear();
        QProcess *process = node.process.get();
        QObject::connect(process, &QProcess::readyReadStandardError, process,
                         [process, &node] { node.log += process->readAllStandardError(); });
        QStringList args{"netns", "exec", nodeNamespaces.at(i)};
        if (!cpus.isEmpty())
            args << "taskset" << "-c" << cpus;
        args << program << "--foreground" << "--listen" << address(i) << "--port" << QString::number(port)
             << "--threads" << QString::number(threads) << "--key" << keyFile << "--data" << dataFolder;
        // A node also ends with the test (or bench) that started it, should that end early.
        process->setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        process->start(QStringLiteral("ip"), args);
        if (!process->waitForStarted(waitMs))
            return false;
        QDeadlineTimer deadline(waitMs);
        while (!node.log.contains("listens on") && process->state() == QProcess::Running && !deadline.hasExpired())
            process->waitForReadyRead(100);
        return node.log.contains("listens on");
    }

    // Ends node i at once, as a machine that fails would (its slaves go with it).
    void kill(int i)
    {
        if (nodes.at(i).process)
            nodes.at(i).process->kill();
        if (nodes.at(i).process)
            nodes.at(i).process->waitForFinished(10000);
    }
    const QByteArray &log(int i) const { return nodes.at(i).log; }
    int nodeCount() const { return int(nodes.size()); }

private:
    struct Node {
        std::unique_ptr<QProcess> process;
        QByteArray log;
    };
    static void stop(Node &node)
    {
        if (!node.process)
            return;
        if (node.process->state() != QProcess::NotRunning) {
            node.process->terminate();
            if (!node.process->waitForFinished(10000)) {
                node.process->kill();
                node.process->waitForFinished(10000);
            }
        }
        node.process.reset();
    }
    static bool ip(const QStringList &args, QString &reason)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), args);
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        reason = QStringLiteral("ip %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }

    QString tag, studio;
    QStringList namespaces, nodeNamespaces;
    std::vector<Node> nodes;
};
