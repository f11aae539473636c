// Video encoding: which frames are taken and in what order, the encoder's command line, the
// failures of the preparation, the encoder dialog's progress and end, and a real encoding
// of rendered frames into a video that a player can read.
#include "PModalDialogs.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderMovieDialog.h"
#include "render/render_command_line.h"
#include "render/video_encoding.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// QVERIFY in a helper returns only from the helper. If the file cannot be opened, the test is
// marked as failed, but the calling function still goes on. Existing content is replaced, and the
// bytes are on disk on return because the destructor closes the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same.
// The callers compare with non-empty contents, which makes a missing file fail there.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An encoder stand-in: a shell script called ffmpeg in folder.
void writeEncoder(const QString &folder, const QByteArray &body)
{
    const QString path = folder + "/ffmpeg";
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    // Without the owner's execute bit the system would refuse to start the script. The folder must
    // exist already, as nothing here creates it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes frames 0 to count - 1 under the names that frameFileName makes from the pattern. The data
// is JPEG whatever the suffix says, because the format is passed explicitly.
void writeFrames(const QString &folder, const QString &pattern, int count)
{
    for (int i = 0; i < count; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        // The hue moves by 30 degrees per frame and starts again after 12 frames: frame 13 gives
        // 390 % 360 = 30, the same as frame 1.
        image.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
        QVERIFY(image.save(QDir(folder).filePath(frameFileName(pattern, i)), "JPG"));
    }
}

// Has ffprobe read through the first video stream and count the frames it gets, instead of relying
// on a count stored in the file. The csv=p=0 output is the bare number. Output that is not a
// number gives 0 and a probe that does not finish gives -1, so neither can pass for a real count.
int probeFrameCount(const QString &video)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", video});
    // This is false when ffprobe could not be started as well as when the 60 seconds run out.
    if (!probe.waitForFinished(60000))
        return -1;
    return probe.readAllStandardOutput().trimmed().toInt();
}
} // namespace

// Qt Test calls init and cleanup around every test function, and around every row of a data-driven
// one. The script set in init records each request in asked, so the tests can count the boxes that
// would have been shown without anyone clicking them.
class TestVideoEncoding : public QObject
{
    Q_OBJECT
    QList<PModalDialogs::Request> asked;

private slots:
    // Clearing the list first keeps requests of an earlier row out of the counts of this one.
    void init()
    {
        asked.clear();
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked << request;
            PModalDialogs::Answer answer;
            // Only dialogs are marked for execution. The encoder dialog has to run its process to
            // reach an end, while a message box is just recorded.
            answer.execute = request.kind == PModalDialogs::Dialog;
            return answer;
        });
    }
    // Runs after a failed test too, so the script, which holds a pointer to this object, does not
    // stay installed.
    void cleanup() { PModalDialogs::setScript({}); }

    // The position of a name in "expected" is the number its copy must get: in the first row
    // frame.10.jpg comes last and becomes number 3.
    void framesAreMatchedSortedAndRenumbered_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected"); // sources in the order of the copies
        // Sorting by text would put frame.10.jpg before frame.2.jpg and the video would jump. The
        // numbers have to be compared as numbers.
        QTest::newRow("numeric order")
            << "frame.%d.jpg" << QStringList{"frame.10.jpg", "frame.2.jpg", "frame.5.jpg", "frame.1.jpg"}
            << QStringList{"frame.1.jpg", "frame.2.jpg", "frame.5.jpg", "frame.10.jpg"};
        QTest::newRow("leading zeros")
            << "frame.%04d.jpg" << QStringList{"frame.0003.jpg", "frame.0001.jpg", "frame.0002.jpg"}
            << QStringList{"frame.0001.jpg", "frame.0002.jpg", "frame.0003.jpg"};
        // Each rejected name breaks one rule: no digits, text after the suffix, text before the
        // prefix, another prefix or another letter case.
        QTest::newRow("only whole matches")
            << "frame.%d.jpg"
            << QStringList{"frame.x.jpg", "frame.1.jpg.bak", "other.1.jpg", "frame..jpg", "Frame.2.jpg",
                           "frame.3.jpg", "frame.4.jpgx", "xframe.5.jpg"}
            << QStringList{"frame.3.jpg"};
        // Read as a regular expression, the brackets would be a character class, the plus a
        // repetition and the dot any character. The two rejected names differ from the pattern in
        // just such places.
        QTest::newRow("punctuation is literal")
            << "shot[1]+(a).%d.png" << QStringList{"shot[1]+(a).4.png", "shot1+(a).4.png", "shot[1]+(a)x4.png"}
            << QStringList{"shot[1]+(a).4.png"};
        // Gaps are closed in the copies: 3, 7, 100 and 12345678 become 0, 1, 2 and 3, so the
        // encoder sees an unbroken sequence.
        QTest::newRow("gaps and large numbers")
            << "%d.png" << QStringList{"100.png", "7.png", "3.png", "12345678.png"}
            << QStringList{"3.png", "7.png", "100.png", "12345678.png"};
    }
    void framesAreMatchedSortedAndRenumbered()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QTemporaryDir program, frames, videos;
        writeEncoder(program.path(), "exit 0");
        // Each file contains its own name, so the content of a copy later tells which source it
        // was made from.
        for (const QString &name : files)
            writeFile(frames.filePath(name), name.toUtf8());

        QString encoder, temp, error;
        QStringList arguments;
        QCOMPARE(prepareVideoEncoding(videos.path(), "out.avi", program.path(), "prismel4-video-files", frames.path(),
                                      pattern, 25.0f, AviMpeg4, encoder, arguments, temp, error),
                 int(VideoReady));
        QVERIFY(!temp.isEmpty());
        QString encoderPattern;
        // The width in the placeholder is dropped for the copies: frame.%04d.jpg becomes
        // frame.%d.jpg, and the first copy is frame.0.jpg, not frame.0000.jpg.
        QVERIFY(replaceFramePlaceholder(pattern, "%d", encoderPattern));
        // Index 3 is the value after "-i", following "-r", the rate and "-i". value() gives an
        // empty string for a list that is too short, so that case fails the comparison and does
        // not abort the program.
        QCOMPARE(arguments.value(3), QDir::toNativeSeparators(QDir(temp).absolutePath()) + "/" + encoderPattern);

        const QStringList copies = QDir(temp).entryList(QDir::Files, QDir::Name);
        // The loop below looks only at the expected names, so surplus copies would go unnoticed
        // without this count.
        QCOMPARE(copies.size(), expected.size());
        for (int n = 0; n < expected.size(); ++n) {
            QString numbered;
            QVERIFY(replaceFramePlaceholder(pattern, QString::number(n), numbered));
            QCOMPARE(readFile(QDir(temp).filePath(numbered)), expected[n].toUtf8());
        }
        removeFolderAndFiles({}, temp);
        QVERIFY(!QFileInfo::exists(temp));
        // The frames themselves are left alone.
        QCOMPARE(QDir(frames.path()).entryList(QDir::Files).size(), files.size());
    }

    // The first entry of "middle" is the frame rate and the rest choose the container and codec.
    // The test takes them apart again because the input and the bit rate stand between them.
    void encoderArguments_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<float>("fps");
        QTest::addColumn<QStringList>("middle"); // from "-r" value to before "-y"
        QTest::newRow("avi mpeg4") << 0 << 25.0f << QStringList{"25", "-f", "avi", "-vcodec", "mpeg4"};
        QTest::newRow("avi raw") << 1 << 25.0f
                                 << QStringList{"25", "-f", "avi", "-vcodec", "rawvideo", "-pix_fmt", "bgr24"};
        // The float nearest to 29.97 is slightly smaller, about 29.9699993. The rate must be
        // printed with few enough digits to come out as 29.97.
        QTest::newRow("mp4 at 29.97") << 2 << 29.97f << QStringList{"29.97", "-f", "mp4", "-vcodec", "mpeg4"};
        QTest::newRow("mov") << 3 << 30.0f << QStringList{"30", "-f", "mov", "-vcodec", "qtrle"};
        QTest::newRow("flv") << 4 << 12.5f << QStringList{"12.5", "-f", "flv", "-vcodec", "flv"};
        // A value outside the known formats falls back to the same arguments as format 0.
        QTest::newRow("unknown") << 42 << 25.0f << QStringList{"25", "-f", "avi", "-vcodec", "mpeg4"};
    }
    void encoderArguments()
    {
        QFETCH(int, format);
        QFETCH(float, fps);
        QFETCH(QStringList, middle);
        QTemporaryDir program, frames, videos;
        writeEncoder(program.path(), "exit 0");
        writeFile(frames.filePath("a.0.jpg"), "x");
        QString encoder, temp, error;
        QStringList arguments;
        // Neither "sub" nor "folder" exists yet, so the preparation has to create both levels. The
        // check of the folder further down relies on this.
        QCOMPARE(prepareVideoEncoding(videos.path() + "/sub/folder", "film.avi", program.path(), "pv",
                                      frames.path(), "a.%d.jpg", fps, PVideoFormat(format), encoder, arguments,
                                      temp, error),
                 int(VideoReady));
        QCOMPARE(encoder, QFileInfo(program.path() + "/ffmpeg").absoluteFilePath());
        const QString input = QDir::toNativeSeparators(QDir(temp).absolutePath()) + "/a.%d.jpg";
        // The order matters to ffmpeg: options before "-i" apply to the input, so "-r" sets the
        // rate at which the images are read, while those after it apply to the output. For the mov
        // row the list is -r 30 -i input -b 10000000 -f mov -vcodec qtrle -y file.
        QStringList expected{"-r", middle[0], "-i", input, "-b", "10000000"};
        // "-y" makes ffmpeg overwrite an existing video without asking. Nobody could answer a
        // question from a process behind a dialog.
        expected << middle.mid(1) << "-y" << videos.path() + "/sub/folder/film.avi";
        QCOMPARE(arguments, expected);
        QVERIFY(QFileInfo(videos.path() + "/sub/folder").isDir());
        removeFolderAndFiles({}, temp);
    }

    // The video folder is put in front of relative names only. An absolute name must reach the
    // encoder unchanged as the last argument.
    void absoluteVideoNameIsKept()
    {
        QTemporaryDir program, frames, videos, elsewhere;
        writeEncoder(program.path(), "exit 0");
        writeFile(frames.filePath("a.0.jpg"), "x");
        QString encoder, temp, error;
        QStringList arguments;
        const QString target = elsewhere.filePath("v.mp4");
        QCOMPARE(prepareVideoEncoding(videos.path(), target, program.path(), "pv", frames.path(), "a.%d.jpg", 25.0f,
                                      Mp4, encoder, arguments, temp, error),
                 int(VideoReady));
        QCOMPARE(arguments.last(), target);
        removeFolderAndFiles({}, temp);
    }

    // Both calls use the same arguments while the first folder still exists. Sharing one folder
    // would mix the numbered copies of two encodings.
    void temporaryFolderIsPrivateAndUnique()
    {
        QTemporaryDir program, frames, videos;
        writeEncoder(program.path(), "exit 0");
        writeFile(frames.filePath("a.0.jpg"), "x");
        QString encoder, first, second, error;
        QStringList arguments;
        QCOMPARE(prepareVideoEncoding(videos.path(), "v.avi", program.path(), "prismel4-video-files", frames.path(),
                                      "a.%d.jpg", 25.0f, AviMpeg4, encoder, arguments, first, error),
                 int(VideoReady));
        QCOMPARE(prepareVideoEncoding(videos.path(), "v.avi", program.path(), "prismel4-video-files", frames.path(),
                                      "a.%d.jpg", 25.0f, AviMpeg4, encoder, arguments, second, error),
                 int(VideoReady));
        QVERIFY(first != second);
        QVERIFY(QFileInfo(first).fileName().startsWith("prismel4-video-files"));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masking leaves only the rights of group and others, and none may remain. Mode 0700
        // passes, while 0750 would leave read and execute for the group and fail.
        QCOMPARE(QFileInfo(first).permissions() & others, QFileDevice::Permissions());
        removeFolderAndFiles({}, first);
        removeFolderAndFiles({}, second);
    }

    // The cases build on each other: each section removes the cause of the failure before it, so
    // the next step of the preparation is reached. "unset" marks a temp that was never assigned,
    // which shows that these failures come before the temporary folder is made.
    void failedPreparations()
    {
        QTemporaryDir program, frames, videos, empty;
        const QString unset = "unset";

        // No encoder beside the program and none on the search path.
        const QByteArray path = qgetenv("PATH");
        // An empty folder as the whole search path hides an ffmpeg installed on the machine.
        qputenv("PATH", empty.path().toLocal8Bit());
        QString encoder, temp = unset, error;
        QStringList arguments;
        writeFile(frames.filePath("a.0.jpg"), "x");
        const int noEncoder = prepareVideoEncoding(videos.path(), "v.avi", program.path(), "pv", frames.path(),
                                                   "a.%d.jpg", 25.0f, AviMpeg4, encoder, arguments, temp, error);
        // The path is put back before the first comparison. A failing QCOMPARE returns at once and
        // would leave the later tests with the empty search path.
        qputenv("PATH", path);
        QCOMPARE(noEncoder, int(VideoNoEncoder));
        QCOMPARE(error, "Could not find FFMPEG executable " + program.path() + "/ffmpeg");
        QCOMPARE(temp, unset);

        // The video folder lies below a file.
        writeEncoder(program.path(), "exit 0");
        // A folder cannot be created below a regular file, whatever rights the user has, so this
        // failure does not depend on who runs the test.
        writeFile(videos.filePath("file"), "x");
        QCOMPARE(prepareVideoEncoding(videos.filePath("file/sub"), "v.avi", program.path(), "pv", frames.path(),
                                      "a.%d.jpg", 25.0f, AviMpeg4, encoder, arguments, temp, error),
                 int(VideoFolderFailed));
        QCOMPARE(error, "Cannot create animation output folder: " + videos.filePath("file/sub"));
        QCOMPARE(temp, unset);

        // No frame matches; the temporary folder exists and is the caller's to delete.
        QCOMPARE(prepareVideoEncoding(videos.path(), "v.avi", program.path(), "pv", frames.path(), "b.%d.jpg",
                                      25.0f, AviMpeg4, encoder, arguments, temp, error),
                 int(VideoNoFrames));
        QCOMPARE(error, "Could not find any frames to process in " + QDir(frames.path()).absolutePath());
        QVERIFY(temp != unset && QFileInfo(temp).isDir());
        removeFolderAndFiles({}, temp);

        // A pattern without a number cannot name a sequence.
        temp = unset;
        // The file a.0.jpg exists and equals this pattern letter for letter, yet it must not count
        // as a frame.
        QCOMPARE(prepareVideoEncoding(videos.path(), "v.avi", program.path(), "pv", frames.path(), "a.0.jpg",
                                      25.0f, AviMpeg4, encoder, arguments, temp, error),
                 int(VideoNoFrames));
        removeFolderAndFiles({}, temp);
    }

    // Hours, minutes and whole seconds are added up: 01:02:03.99 gives 3600 + 120 + 3 = 3723, with
    // the hundredths cut off, not rounded. Text without a complete time, hundredths included,
    // gives -1.
    void parseTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::newRow("plain") << "00:00:10.00" << 10;
        QTest::newRow("hours and minutes") << "01:02:03.99" << 3723;
        QTest::newRow("inside text") << "  Duration: 00:01:05.50, start" << 65;
        QTest::newRow("no hundredths") << "00:00:10" << -1;
        QTest::newRow("not available") << "N/A" << -1;
    }
    void parseTime()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QCOMPARE(PRenderMovieDialog::parseTime(text), seconds);
    }

    // Progress is the encoded time as a percentage of the duration: 5 of 10 seconds gives 50. A
    // duration of 0, either not yet known or 0.40 seconds cut to whole seconds, must leave the
    // value at 0 and not lead to a division by zero. A time past the end, 5 of 2 seconds, also
    // leaves it at 0.
    void progressFollowsEncoderOutput_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("duration");
        QTest::newRow("half way")
            << QList<QByteArray>{"Input #0\n  Duration: 00:00:10.00, start: 0.000000, bitrate: N/A\n",
                                 "frame=  125 fps=0.0 q=2.0 size=  1kB time=00:00:05.00 bitrate= 1.0kbits/s"}
            << 50 << 10;
        QTest::newRow("time before duration")
            << QList<QByteArray>{"frame= 1 time=00:00:05.00 bitrate= 1.0kbits/s"} << 0 << 0;
        QTest::newRow("shorter than a second")
            << QList<QByteArray>{"Duration: 00:00:00.40, start: 0.000000\n", "time=00:00:00.20 bitrate=1"}
            << 0 << 0;
        QTest::newRow("past the end")
            << QList<QByteArray>{"Duration: 00:00:02.00, start: 0.0\n", "time=00:00:05.00 bitrate=1"} << 0 << 2;
    }
    void progressFollowsEncoderOutput()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, value);
        QFETCH(int, duration);
        QTemporaryDir folder;
        writeEncoder(folder.path(), "exit 0");
        // The dialog is not executed; the chunks are handed to it directly, so the outcome does
        // not hang on process timing. All chunks of a row go to the same dialog, which has to
        // remember the duration from the first one when the time arrives in the second.
        PRenderMovieDialog dialog(folder.path() + "/ffmpeg", {});
        for (const QByteArray &chunk : chunks)
            dialog.takeEncoderOutput(chunk);
        QCOMPARE(dialog.progressValue(), value);
        QCOMPARE(dialog.duration, duration);
    }

    void encoderEnd_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty: no encoder at all
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        // The text goes to the error stream because that is where ffmpeg writes its messages.
        QTest::newRow("success") << QByteArray("echo 'Duration: 00:00:01.00, start:' >&2; exit 0") << true << "";
        QTest::newRow("exit code 1") << QByteArray("exit 1") << false
                                     << "Could not create the animation video file! Error code 1";
        // $$ is the process number of the shell itself, so the script dies from a signal. QProcess
        // reports this as a crash, not as an exit code.
        QTest::newRow("crash") << QByteArray("kill -SEGV $$") << false << "crashed";
        QTest::newRow("cannot start") << QByteArray() << false << "Could not start the video encoder";
    }
    void encoderEnd()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // With an empty body no script is written, and the dialog gets the path of a file that
        // does not exist.
        if (!body.isEmpty())
            writeEncoder(folder.path(), body);
        PRenderMovieDialog dialog(folder.path() + "/ffmpeg", {"-y", "out.avi"});
        QCOMPARE(PModalDialogs::exec(dialog), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QList<PModalDialogs::Request> messages;
        // The dialog's own request is in the list as well, so the message boxes are picked out
        // before counting.
        for (const auto &request : asked)
            if (request.kind == PModalDialogs::Message)
                messages << request;
        if (message.isEmpty()) {
            QVERIFY(messages.isEmpty());
        } else {
            // Exactly one box matters most for the crash: QProcess reports it both as an error and
            // as a finish, and handling each with a box would show two. A process that cannot
            // start reports only the error.
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0].title, "Prismel");
            QCOMPARE(messages[0].icon, QMessageBox::Critical);
            QVERIFY2(messages[0].text.contains(message), qPrintable(messages[0].text));
        }
    }

    void cancelEndsTheEncoder()
    {
        QTemporaryDir folder;
        writeEncoder(folder.path(), "sleep 30");
        PRenderMovieDialog dialog(folder.path() + "/ffmpeg", {});
        // The timer fires inside the dialog's event loop, when the script is already sleeping.
        QTimer::singleShot(200, &dialog, &PRenderMovieDialog::cancel);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(PModalDialogs::exec(dialog), int(QDialog::Rejected));
        // The limit lies well below the script's 30 seconds, so a cancel that merely waited for
        // the encoder to end would fail here.
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(asked.size() == 1); // the dialog itself; no failure box for a cancel
    }

    void realEncoderWritesEveryFrame()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg and ffprobe are installed by scripts/install-deps");
        QTemporaryDir program, frames, videos;
        writeFrames(frames.path(), "frame.%d.jpg", 10);
        QString encoder, temp, error;
        QStringList arguments;
        // The program folder is empty, so the encoder has to be found on the search path.
        QCOMPARE(prepareVideoEncoding(videos.path(), "movie.mp4", program.path(), "pv", frames.path(),
                                      "frame.%d.jpg", 25.0f, Mp4, encoder, arguments, temp, error),
                 int(VideoReady));
        PRenderMovieDialog dialog(encoder, arguments);
        QCOMPARE(PModalDialogs::exec(dialog), int(QDialog::Accepted));
        // The copies may go only now, after the dialog has ended, because the encoder's input
        // argument points into this folder.
        removeFolderAndFiles({}, temp);
        QCOMPARE(probeFrameCount(videos.filePath("movie.mp4")), 10);
    }

    // Frames are deleted only if the video was written and save_frames is off. An encoder that
    // exits with 0 but leaves no file counts as a failure, so the frames, then the only result of
    // the rendering, must stay.
    void jobVideoKeepsFramesUnlessEncoded_data()
    {
        QTest::addColumn<QByteArray>("encoder"); // empty: the installed one
        QTest::addColumn<bool>("saveFrames");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("framesLeft");
        QTest::newRow("encoded, frames dropped") << QByteArray() << false << true << false;
        QTest::newRow("encoded, frames kept") << QByteArray() << true << true << true;
        QTest::newRow("encoder fails") << QByteArray("exit 3") << false << false << true;
        QTest::newRow("encoder writes nothing") << QByteArray("exit 0") << false << false << true;
    }
    void jobVideoKeepsFramesUnlessEncoded()
    {
        QFETCH(QByteArray, encoder);
        QFETCH(bool, saveFrames);
        QFETCH(bool, written);
        QFETCH(bool, framesLeft);
        if (encoder.isEmpty() && QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is installed by scripts/install-deps");
        QTemporaryDir output, fake, temporary;
        const QByteArray path = qgetenv("PATH");
        // The encoding's own temporary folder goes where only this row looks: other programs
        // on the machine encode into the shared one at the same time.
        const QByteArray previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        // A guard is used because any failing comparison below leaves the function early. A
        // variable that was set but empty looks the same as an unset one here and ends up unset.
        auto restoreTemporary = qScopeGuard([previousTemporary] {
            if (previousTemporary.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", previousTemporary);
        });
        if (!encoder.isEmpty()) {
            writeEncoder(fake.path(), encoder);
            // The fake stands first and so hides an installed ffmpeg, while the rest of the path
            // stays usable.
            qputenv("PATH", fake.path().toLocal8Bit() + ":" + path);
        }
        orvRT_render_job job;
        job.output_folder = output.path().toStdString();
        job.frame_pattern = "f.%03d.jpg";
        job.first_frame = 0;
        job.last_frame = 4;
        job.animation = job.create_video = true;
        job.save_frames = saveFrames;
        job.video_format = Mp4;
        job.video_file = "clip.mp4";
        // Five frames, f.000.jpg to f.004.jpg, match first_frame and last_frame of the job. They
        // share the output folder with the video and the note.
        writeFrames(output.path(), "f.%03d.jpg", 5);
        // A file that does not belong to the sequence must survive the deletion of the frames.
        writeFile(output.filePath("notes.txt"), "mine");

        const bool result = encodeJobVideo(job);
        // Restored before the comparisons, since a failing one would skip this line.
        qputenv("PATH", path);
        QCOMPARE(result, written);
        QCOMPARE(QFileInfo::exists(output.filePath("f.000.jpg")), framesLeft);
        QCOMPARE(QFileInfo::exists(output.filePath("f.004.jpg")), framesLeft);
        QCOMPARE(readFile(output.filePath("notes.txt")), QByteArray("mine"));
        // The size of a missing file is 0, so a missing video and an empty one both count as not
        // written.
        QCOMPARE(QFileInfo(output.filePath("clip.mp4")).size() > 0, written);
        int failures = 0;
        for (const auto &request : asked)
            failures += request.kind == PModalDialogs::Message && request.icon == QMessageBox::Critical;
        QCOMPARE(failures, written ? 0 : 1);
        // No temporary folder of this encoding is left behind.
        const QStringList left = QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    }
};

// Provides main with the application object that the dialogs need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(TestVideoEncoding)
#include "test_video_encoding.moc"
