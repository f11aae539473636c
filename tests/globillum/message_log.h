// Collects the engine's messages for the globillum tests; installed for the test's life.
#pragma once

#include <orv/message.h>

#include <QStringList>
#include <mutex>

// Each severity ends in add(), which appends the text to one list under a mutex, so the level is
// lost and only arrival order remains. Queries and clear() take the same mutex. The constructor
// registers the object with the engine and the destructor registers null in its place, so declare
// it before an engine whose shutdown messages matter.
struct Message_log final : orvMessages {
    // Not recursive: a method that holds it must not call another that locks.
    std::mutex mutex;
    QStringList texts;
    Message_log() { orv_register_messages_class(this); }
    ~Message_log() override { orv_register_messages_class(nullptr); }
    void add(const char* t)
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts << QString::fromUtf8(t);
    }
    void vnote(const char* t) override { add(t); }
    void note(const char* t) override { add(t); }
    void important(const char* t) override { add(t); }
    void info(const char* t) override { add(t); }
    void warning(const char* t) override { add(t); }
    void error(const char* t) override { add(t); }
    void critical(const char* t) override { add(t); }
    void fatal(const char* t) override { add(t); }
    void debug(const char* t) override { add(t); }
    void progress(const char* t) override { add(t); }
    // Counts whole-text matches, so "abc" misses a logged "abc\n"; contains() would find it.
    int count(const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.count(text);
    }
    bool contains(const QString& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const QString& t : texts)
            if (t.contains(part)) return true;
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts.clear();
    }
};
