// Engine messages. Every text goes to the registered orvMessages object (from any thread),
// or to stderr when none is registered. Texts are printf-style and end in "\n".
#pragma once

#include <cstdarg>

struct orvScene;
struct orvRay;

// The program's message sink: ten operations in this order (positions 1..10).
struct orvMessages {
    virtual void vnote(const char* text) = 0;      // 1
    virtual void note(const char* text) = 0;       // 2
    virtual void important(const char* text) = 0;  // 3
    virtual void info(const char* text) = 0;       // 4
    virtual void warning(const char* text) = 0;    // 5
    virtual void error(const char* text) = 0;      // 6
    virtual void critical(const char* text) = 0;   // 7
    virtual void fatal(const char* text) = 0;      // 8
    virtual void debug(const char* text) = 0;      // 9
    virtual void progress(const char* text) = 0;   // 10
    virtual ~orvMessages() = default;
};

void orv_register_messages_class(orvMessages* messages);  // null: back to stderr
orvMessages* orv_get_messages_class();
void orv_set_verbosity(int verbosity);  // 0 normal, 2 verbose; vnote needs > 0
int orv_get_verbosity();

void orv_vnote(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_important(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_critical(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void orv_progress_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends an already formatted text to a position (ORV_MSG_*).
void orv_message(int position, const char* text);
void orv_vmessage(int position, const char* format, va_list args);

// Last error text reported for the scene (by orv_error/orv_critical while it was current,
// or by the parser), null when none; cleared by orv_error_clear.
const char* orv_error_get(orvScene* scene);
void orv_error_set(orvScene* scene, const char* text);
void orv_error_clear(orvScene* scene);
