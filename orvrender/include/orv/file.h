// Files, search paths and the environment. File names from scenes may hold '\' (written on
// another platform); every opening function also tries them with '/'.
#pragma once

#include <cstdio>

struct orvScene;

// Process-wide search paths, in the order they were added (duplicates kept).
void orv_add_path(const char* folder);
const char* orv_get_path(int index);  // null past the end
void orv_clear_paths();
void orv_cwd(char* buffer, int size);

// Resolves name as given, then on each search path; false when not found or out too small.
bool orv_fpath(const char* name, char* out, int size);
FILE* orv_fopen(const char* path, const char* mode);
// Like orv_fopen; for reading, a name not found as given is looked for on the search paths.
FILE* orv_fopen_path(const char* path, const char* mode);
std::size_t orv_fread(void* buffer, std::size_t size, std::size_t count, FILE* file);
std::size_t orv_fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* file);
int orv_fclose(FILE* file);
int orv_open(const char* path, int flags, int permissions);  // fd or -1
long orv_write(int fd, const void* buffer, long count);
int orv_close(int fd);
bool orv_file_exists(const char* path);

// Names of the regular files in folder, NUL-separated into buffer; the count, or -1 when
// the folder cannot be read. Names that do not fit are left out (and reported).
int orv_directory_files(const char* folder, char* buffer, int size);
bool orv_find_directory_of_executable(const char* program_path, char* buffer, int size);
void orv_application_path_set(orvScene* scene, const char* home_folder);
const char* orv_application_path_get(orvScene* scene);

// The variable's value into buffer (empty when unset or too long); returns buffer.
const char* orv_getenv(const char* name, char* buffer, int size);

// Replacing a file safely. The new bytes go to a temporary file made exclusively beside the
// file that target names (a symbolic link is followed and kept), with the old file's mode;
// only a complete, synced file is renamed over it, so a failed write leaves the old one as it
// was. Each begin in a folder also removes the temporaries of this pattern that a killed
// process left there more than a day ago. Every failure is reported once, naming the target
// and the system's reason, and leaves that reason in errno.
struct orvFile_replace;
// Null (reported) when no temporary can be made.
orvFile_replace* orv_replace_begin(const char* target);
FILE* orv_replace_stream(orvFile_replace* replace);        // buffered, on the temporary
const char* orv_replace_temporary(const orvFile_replace* replace);  // for writers that open by name
const char* orv_replace_target(const orvFile_replace* replace);     // the file that is replaced
// Flushes, checks the stream and every write, syncs the file, renames it over the target and
// syncs the folder; ORV_OK or ORV_ERR_IO. Frees replace either way.
int orv_replace_commit(orvFile_replace* replace);
// Removes the temporary and frees replace; the target is untouched. Null is allowed.
void orv_replace_abandon(orvFile_replace* replace);
// The errno of the first write to the temporary that failed; 0 when none did.
int orv_replace_error(const orvFile_replace* replace);
// Marks the replacement failed (a write the stream cannot see went wrong); commit then
// abandons. reason (null: the failed write's, if any) is reported with the target's name.
void orv_replace_fail(orvFile_replace* replace, const char* reason);
