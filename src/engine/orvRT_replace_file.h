// Writes a user file safely: the text goes to a new file beside the target, and only a
// complete, flushed file is renamed over it, so a failed write leaves the old file as it was.
// Used by the scene, job and material file writers.
#pragma once

#include <cstdio>
#include <string>

class orvRT_replace_file {
public:
    orvRT_replace_file() = default;
    ~orvRT_replace_file();
    orvRT_replace_file(const orvRT_replace_file&) = delete;
    orvRT_replace_file& operator=(const orvRT_replace_file&) = delete;

    // Creates the temporary file beside target; null when it cannot be created.
    FILE* open(const char* target);
    // Flushes, checks every write that went to the stream, syncs, closes and renames over the
    // target. False (with the temporary file removed) when anything failed.
    bool commit();
    // Closes and removes the temporary file; the target is untouched.
    void abandon();
    FILE* file() const { return stream; }

private:
    FILE* stream = nullptr;
    std::string target_path, temporary_path;
};
