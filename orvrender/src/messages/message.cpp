// Message dispatch: formats on the caller's stack and hands one finished text to the
// registered sink, so messages from many threads never interleave within a text.
#include "orv/codes.h"
#include "orv/message.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {
std::atomic<orvMessages*> g_sink{nullptr};
std::atomic<int> g_verbosity{0};
std::mutex g_stderr_mutex;

const char* prefix(int position)
{
    switch (position) {
    case ORV_MSG_WARNING: return "Warning: ";
    case ORV_MSG_ERROR: return "Error: ";
    case ORV_MSG_CRITICAL: return "Critical: ";
    case ORV_MSG_FATAL: return "Fatal: ";
    default: return "";
    }
}

void dispatch(int position, const char* text)
{
    if (position == ORV_MSG_VNOTE && g_verbosity.load(std::memory_order_relaxed) <= 0) return;
    orvMessages* sink = g_sink.load(std::memory_order_acquire);
    if (!sink) {
        std::lock_guard<std::mutex> lock(g_stderr_mutex);
        std::fprintf(stderr, "%s%s", prefix(position), text);
        return;
    }
    try {
        switch (position) {
        case ORV_MSG_VNOTE: sink->vnote(text); break;
        case ORV_MSG_NOTE: sink->note(text); break;
        case ORV_MSG_IMPORTANT: sink->important(text); break;
        case ORV_MSG_INFO: sink->info(text); break;
        case ORV_MSG_WARNING: sink->warning(text); break;
        case ORV_MSG_ERROR: sink->error(text); break;
        case ORV_MSG_CRITICAL: sink->critical(text); break;
        case ORV_MSG_FATAL: sink->fatal(text); break;
        case ORV_MSG_DEBUG: sink->debug(text); break;
        case ORV_MSG_PROGRESS: sink->progress(text); break;
        default: sink->info(text); break;
        }
    } catch (...) {
        // A sink that throws must not take the engine down with it.
        std::lock_guard<std::mutex> lock(g_stderr_mutex);
        std::fprintf(stderr, "%s%s", prefix(position), text);
    }
}
}  // namespace

void orv_register_messages_class(orvMessages* messages)
{
    g_sink.store(messages, std::memory_order_release);
}

orvMessages* orv_get_messages_class()
{
    return g_sink.load(std::memory_order_acquire);
}

void orv_set_verbosity(int verbosity)
{
    g_verbosity.store(verbosity, std::memory_order_relaxed);
}

int orv_get_verbosity()
{
    return g_verbosity.load(std::memory_order_relaxed);
}

void orv_message(int position, const char* text)
{
    dispatch(position, text ? text : "");
}

void orv_vmessage(int position, const char* format, va_list args)
{
    if (!format) return;
    if (position == ORV_MSG_VNOTE && g_verbosity.load(std::memory_order_relaxed) <= 0) return;
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof(small)) {
        dispatch(position, small);
        return;
    }
    // Long texts (paths, lists) get a heap buffer of their exact size.
    char* big = new (std::nothrow) char[static_cast<std::size_t>(n) + 1];
    if (!big) {
        dispatch(position, small);
        return;
    }
    std::vsnprintf(big, static_cast<std::size_t>(n) + 1, format, args);
    dispatch(position, big);
    delete[] big;
}

#define ORV_MESSAGE_FUNCTION(fn, position)     \
    void fn(const char* format, ...)           \
    {                                          \
        va_list args;                          \
        va_start(args, format);                \
        orv_vmessage(position, format, args);  \
        va_end(args);                          \
    }

ORV_MESSAGE_FUNCTION(orv_vnote, ORV_MSG_VNOTE)
ORV_MESSAGE_FUNCTION(orv_note, ORV_MSG_NOTE)
ORV_MESSAGE_FUNCTION(orv_info, ORV_MSG_INFO)
ORV_MESSAGE_FUNCTION(orv_important, ORV_MSG_IMPORTANT)
ORV_MESSAGE_FUNCTION(orv_warning, ORV_MSG_WARNING)
ORV_MESSAGE_FUNCTION(orv_error, ORV_MSG_ERROR)
ORV_MESSAGE_FUNCTION(orv_critical, ORV_MSG_CRITICAL)
ORV_MESSAGE_FUNCTION(orv_fatal, ORV_MSG_FATAL)
ORV_MESSAGE_FUNCTION(orv_debug, ORV_MSG_DEBUG)
ORV_MESSAGE_FUNCTION(orv_progress_message, ORV_MSG_PROGRESS)
