// Messages reach the registered sink at the position of their kind, whole, from any thread.
#include <QtTest>

#include <orv/orvrender.h>

#include <mutex>
#include <vector>

namespace {
// Test sink that stores each text with the number of the method that received it. Calls may arrive
// from several threads at once, hence the mutex around the vector.
struct Recorder : orvMessages {
    std::mutex mutex;
    std::vector<std::pair<int, QByteArray>> got;
    void add(int position, const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // QByteArray copies the characters, so an entry does not depend on the sender's buffer
        // after the call returns.
        got.emplace_back(position, QByteArray(text));
    }
    // The numbers 1 to 10 must agree with the rows and the function array in
    // each_kind_reaches_its_position.
    void vnote(const char* t) override { add(1, t); }
    void note(const char* t) override { add(2, t); }
    void important(const char* t) override { add(3, t); }
    void info(const char* t) override { add(4, t); }
    void warning(const char* t) override { add(5, t); }
    void error(const char* t) override { add(6, t); }
    void critical(const char* t) override { add(7, t); }
    void fatal(const char* t) override { add(8, t); }
    void debug(const char* t) override { add(9, t); }
    void progress(const char* t) override { add(10, t); }
};

// Thread body that sends 400 messages, two per turn. The thread id and the counter make every text
// unique, which the duplicate check relies on.
int send_messages(void* p)
{
    int id = *static_cast<int*>(p);
    for (int i = 0; i < 200; ++i) {
        orv_warning("thread %d message %d\n", id, i);
        orv_critical("thread %d critical %d\n", id, i);
    }
    return 0;
}
}  // namespace

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after every test and every data row. The Recorder was a local of the test
    // that just ended, so it must be unregistered before anything else is sent.
    void cleanup()
    {
        orv_register_messages_class(nullptr);
        orv_set_verbosity(0);
    }

    void each_kind_reaches_its_position_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("vnote") << 1;
        QTest::newRow("note") << 2;
        QTest::newRow("important") << 3;
        QTest::newRow("info") << 4;
        QTest::newRow("warning") << 5;
        QTest::newRow("error") << 6;
        QTest::newRow("critical") << 7;
        QTest::newRow("fatal") << 8;
        QTest::newRow("debug") << 9;
        QTest::newRow("progress") << 10;
    }
    void each_kind_reaches_its_position()
    {
        QFETCH(int, position);
        Recorder r;
        orv_register_messages_class(&r);
        // Without this level the vnote row would record nothing.
        orv_set_verbosity(2);
        void (*const functions[])(const char*, ...) = {orv_vnote, orv_note, orv_important, orv_info,
            orv_warning, orv_error, orv_critical, orv_fatal, orv_debug, orv_progress_message};
        // Positions count from 1, the array from 0, so its order has to follow the position table.
        functions[position - 1]("value %d of %s\n", 42, "text");
        QCOMPARE(r.got.size(), size_t(1));
        QCOMPARE(r.got[0].first, position);
        QCOMPARE(r.got[0].second, QByteArray("value 42 of text\n"));
    }

    void vnote_needs_verbosity()
    {
        Recorder r;
        orv_register_messages_class(&r);
        // Sets no level first: the test counts on verbosity being 0, as cleanup leaves it.
        orv_vnote("quiet\n");
        QVERIFY(r.got.empty());
        orv_set_verbosity(2);
        orv_vnote("loud\n");
        QCOMPARE(r.got.size(), size_t(1));
    }

    void long_texts_arrive_whole()
    {
        Recorder r;
        orv_register_messages_class(&r);
        // The finished message is 13 + 5000 + 2 = 5015 bytes, so formatting into a small fixed
        // buffer would cut it.
        QByteArray path(5000, 'p');
        orv_error("Cannot open \"%s\"\n", path.constData());
        QCOMPARE(r.got.size(), size_t(1));
        QCOMPARE(r.got[0].second, "Cannot open \"" + path + "\"\n");
    }

    void many_threads_deliver_every_text_whole()
    {
        Recorder r;
        orv_register_messages_class(&r);
        const int threads = 16;
        // Sized up front, because the threads hold pointers to the elements and growth would move
        // them.
        std::vector<int> ids(threads);
        std::vector<std::uint64_t> handles(threads);
        for (int i = 0; i < threads; ++i) {
            ids[i] = i;
            QCOMPARE(orv_thread_start(send_messages, &ids[i], &handles[i], 0), 0);
        }
        // All senders must have ended before got is read below, since those reads take no lock.
        for (auto h : handles) QCOMPARE(orv_thread_join(h), 0);
        QCOMPARE(r.got.size(), size_t(threads * 400));
        QSet<QByteArray> seen;
        for (const auto& [position, text] : r.got) {
            QVERIFY(position == 5 || position == 7);
            // Exactly one newline, at the end, shows that no two texts were run together or split.
            QVERIFY(text.endsWith('\n') && text.count('\n') == 1);
            QCOMPARE(text.contains("critical"), position == 7);
            seen.insert(text);
        }
        // The set drops duplicates, so 6400 distinct texts among 6400 entries mean that none was
        // lost or delivered twice.
        QCOMPARE(seen.size(), threads * 400);
    }
};

QTEST_APPLESS_MAIN(TestMessages)
#include "test_messages.moc"
