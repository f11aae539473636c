// The import manager: classifies a file, runs its converter program on a worker thread with
// the converter's output streamed into the engine's scene parser, then loads and places the
// result. One import at a time; the GUI runs it modally.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <orv/types.h>

#include "import/PImportFileType.h"

class PContext;
class PLiveLinkConnection;
class PLiveLinkListenerThread;
class orvRT_api;
struct PImport_parm;
struct orvCamera;
struct orvGroup;
struct orvScene_api;

class orvImport_manager : public QObject
{
    Q_OBJECT
public:
    explicit orvImport_manager(PContext *hub);
    ~orvImport_manager() override;

    // False when the file is not importable or the worker cannot start.
    bool startImport(PImport_parm &parm);
    // Copies the error text when the last import failed; returns whether it failed.
    bool errorText(QString &out) const;
    bool cancelled() const { return isCancelled.load(std::memory_order_acquire); }
    // From the start of an import until its worker has handed the engine back.
    bool importRunning() const { return running.load(std::memory_order_acquire); }
    // Stops a running converter: SIGTERM, then SIGKILL when it is still there after 2 s.
    void cancel();
    // Closes the live link's socket: a transfer under way ends as if the peer had gone.
    void closeLiveLink();
    void setUseOldImporter(bool on) { useOldImporter = on; }
    void setUseMaterialTemplate(bool on) { useMaterialTemplate = on; }
    bool usesMaterialTemplate() const { return useMaterialTemplate; }
    // What an imported scene file's stored import record asked for: -1, -1 and 0 when it
    // gave no image size or gamma.
    int storedImageWidth() const { return storedWidth; }
    int storedImageHeight() const { return storedHeight; }
    float storedImageGamma() const { return storedGamma; }
    const QByteArray &storedCameraName() const { return storedCamera; }

    bool classifyFile(const char *path);
    const PImportFileType &fileType() const { return type; }
    static bool isCompoundFile(const char *path);
    static int uniqueMaterialName(orvScene *scene, const char *name, QByteArray &output);

    // The converter's arguments after the program itself, each one argument (no quoting).
    std::vector<std::string> converterArguments(const std::string &output) const;
    // Converters are looked up here; the running program's folder unless set.
    void setProgramFolder(const QString &folder) { programFolder = folder; }

    // On: a listener on port (-1: the stored port); off: its socket closed and its thread
    // joined. The query server restarts either way, so that the daemon hears the port.
    void setLiveLinkEnabled(bool enabled, int port);
    bool liveLinkEnabled() const { return liveLinkOn; }
    int liveLinkPresetPort() const { return liveLinkPreset; }
    // The preset port, else "LiveLinkPort" of the settings (3141 when absent or unusable).
    int liveLinkPort() const;
    PLiveLinkListenerThread *liveLinkListener() const { return listener; }

    static void upAxisRotation(int code, orvMatrix &out);
    static void boundsOf(orvGroup *group, const orvMatrix &m, double *min, double *max, bool subGroups, bool asIs);
    static void lowestPoint(orvGroup *group, const orvMatrix &m, double &lowest, bool subGroups, bool asIs);
    static void place(orvGroup *group, double scale, bool centre, bool snap, bool replace, orvMatrix &m);
    void postProcess(orvScene *scene, orvGroup *group, orvCamera *lastCamera);
    // Environment and ground size for geometry reaching r from the origin (original size).
    static void environmentSizes(double r, double &size, double &ground);

signals:
    // On the GUI thread, before the engine is paused for a new import: whoever renders from
    // the scene on a thread of its own stops now, for the worker is about to change it.
    void importStarting();

public slots:
    // A listener accepted a peer: the transfer runs as an import, then a new listener starts.
    void incomingLiveLinkData();

private:
    struct Converter
    {
        std::vector<std::string> environment; // NAME=value entries that replace or add
        std::string workingFolder;
    };

    static int importThreadEntry(void *manager);
    void importThread();
    void chooseConverter();
    void runImporter(const char *program, const Converter &extra = {});
    void runMayaImporter();
    void readBip();
    int runProcess(const char *program, const std::vector<std::string> &args, int writeFd, const Converter &extra);
    void finishConverter();
    // Waits for the converter that wrote the stream to end and judges how it ended.
    enum ConverterEnd { ConverterDone, ConverterFailed, ConverterFoundNothing };
    ConverterEnd awaitConverter();
    // What the converter wrote to its standard error, trimmed to what a message box shows.
    QString converterReason();
    // For a format whose converter does not exist on this system: what to export it as.
    QString missingConverterAdvice() const;
    bool loadResult(const char *name, FILE *stream);
    void markListedMaterials(orvScene *scene, bool retained);
    void restoreImportRecord();
    void confirmClearing(orvScene *scene);
    void startListener();
    void stopListener();
    bool receiveLiveLink(orvScene_api *scene);
    void letViewRunOn();
    void setError(const QString &text);
    void stopKiller();
    void terminate(pid_t child);

    PContext *hub;
    orvRT_api *api = nullptr;
    PImport_parm *parm = nullptr;
    PImportFileType type;
    QString programFolder;
    bool missingConverterReport = true;
    bool useOldImporter = false;
    bool useMaterialTemplate = false;
    std::atomic<bool> hasError{false};
    std::atomic<bool> isCancelled{false};
    std::atomic<bool> processRunning{false};
    std::atomic<bool> running{false};
    QString error;
    mutable std::mutex errorMutex;
    QByteArray storedCamera;
    int storedWidth = -1, storedHeight = -1;
    float storedGamma = 0.0f;
    // An import that replaces the scene clears it tentatively: the old scene comes back
    // unless the import's whole output arrived and loaded. Worker thread only.
    bool sceneSetAside = false;
    float scaleSetAside = 0.0f;

    // The converter's pid; reaping and signalling happen under the lock so that a signal
    // never reaches a reused pid.
    std::mutex processMutex;
    std::condition_variable processEnded;
    pid_t pid = -1;
    std::string runningProgram;
    int converterErrors = -1;   // the converter's standard error, kept in a temporary file
    QString nothingFoundReason; // why the converter found no geometry, in its words
    bool cancelRequested = false;
    std::thread killer;
    std::uint64_t worker = 0;
    bool workerStarted = false;

    // The live link: one connection object for the whole run, one listener thread per
    // connection. Only the GUI thread switches it.
    PLiveLinkConnection *liveLink = nullptr;
    PLiveLinkListenerThread *listener = nullptr;
    int liveLinkPreset = -1;
    bool liveLinkOn = false;
    // An accepted peer is being imported: the worker owns the connection's socket meanwhile.
    std::atomic<bool> servingLink{false};
    // The connection the worker reads, so that a cancel can close it.
    std::mutex transferMutex;
    PLiveLinkConnection *transferLink = nullptr;
    std::shared_ptr<std::atomic<bool>> viewRunOnPosted = std::make_shared<std::atomic<bool>>(false);
};
