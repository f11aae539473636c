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
