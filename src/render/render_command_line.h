// Rendering a scene or job file without a window ("-render", "-server").
#pragma once

// Returns the process exit code.
int renderFromCommandLine(const char *programPath, const char *file, bool removeInput, bool server,
                          int threads);
