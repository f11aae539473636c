// Writes a user file safely through the engine's file replacement: the text goes to a new
// file beside the target, and only a complete, synced file is renamed over it, so a failed
// write leaves the old file as it was. Used by the program's engine-side file writers.
#pragma once

#include <cstdio>

#include <orv/file.h>

class orvRT_replace_file {
public:
    orvRT_replace_file() = default;
    ~orvRT_replace_file();
    orvRT_replace_file(const orvRT_replace_file&) = delete;
    orvRT_replace_file& operator=(const orvRT_replace_file&) = delete;

    // Creates the temporary file beside target; null (reported) when it cannot be created.
    FILE* open(const char* target);
    // Flushes, checks every write that went to the stream, syncs, closes and renames over the
    // target. False (reported, with the temporary file removed) when anything failed.
    bool commit();
    // As commit when content_ok, else the failure of what wrote the content: abandons and
    // reports the failed write's reason, if there was one.
    bool commit(bool content_ok);
    // Closes and removes the temporary file; the target is untouched.
    void abandon();
    FILE* file() const { return orv_replace_stream(replace); }

private:
    orvFile_replace* replace = nullptr;
};
