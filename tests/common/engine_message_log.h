// Engine message sinks for tests: one that records every text the engine reports, for tests
// that check what was said, and one that drops them all.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <orv/orvrender.h>

// Every message handler forwards to add, which appends the text to one list in order of arrival,
// so the severity it came with is not kept. Recording, searching and clearing take the same mutex,
// so a test may query the log while another thread reports; reading texts directly bypasses that
// lock.
struct EngineMessageLog final : orvMessages {
    std::mutex mutex;
    std::vector<std::string> texts;
    void add(const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Stores a copy of the characters, so the entry does not depend on the caller's buffer
        // afterwards.
        texts.emplace_back(text);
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
    int count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        // Only whole texts match, and each repeat counts: after "a", "ab", "a", counting "a" gives
        // 2.
        for (const auto& t : texts) n += t == text;
        return n;
    }
    bool containsPart(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An empty part matches the first recorded text, so the result is then false only for an
        // empty log.
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts.clear();
    }
};

// Holds no state, so its handlers need no lock.
struct EngineQuietLog final : orvMessages {
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char*) override {}
    void error(const char*) override {}
    void critical(const char*) override {}
    void fatal(const char*) override {}
    void debug(const char*) override {}
    void progress(const char*) override {}
};
