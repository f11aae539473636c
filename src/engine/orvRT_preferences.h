// The render layer's preferences: default folders, the screenshot counter, the idle pause,
// scheduler and thread settings, the default image size. Either built from the program's
// configuration (borrowed by the render API) or read from and written to the flat file
// "prismel.xml" (owned by the render API object that made it).
#pragma once

#include <atomic>
#include <cstdio>

// The hidden experimental mode's unlock number (a setting; 47 unless changed there).
int orvRT_experimental_unlock_number();

struct orvRT_preferences {
    // Owned 8-bit UTF-8 texts; the six folders are never null on the file side.
    char* screenshotsfolder = nullptr;
    char* backplatesfolder = nullptr;
    char* texturesfolder = nullptr;
    char* environmentimagesfolder = nullptr;
    char* bipfilesfolder = nullptr;
    char* materiallibrariesfolder = nullptr;
    char* startuphdr = nullptr;
    char* networkmaster = nullptr;
    char* realtimeservers = nullptr;
    int screenshotnumber = 0;
    // The General preferences page changes it while the render threads read it.
    std::atomic<int> pauseafterseconds{0};
    int aggressivescheduler = 0;
    int renderthreads = 0;  // 0 or less: automatic
    int width = 0;
    int height = 0;
    const char* xml_path = nullptr;       // folder of "prismel.xml"
    const char* fallback_path = nullptr;  // second folder tried when reading
    char* program_file = nullptr;
    int experimental = 0;
    char* env_buffer = nullptr;     // 4096 bytes: the folder from the environment or settings
    char* xml_path_copy = nullptr;  // set_xml_path's copy
    char* loaded_path = nullptr;    // the file read, later the file written
    bool loaded = false;

    // File side: file defaults, xml_path from $PRISMEL, the settings, else folder (borrowed,
    // must outlive the record).
    explicit orvRT_preferences(const char* folder);
    // Every field zero or null; the configuration fills it and gives it owned locations.
    orvRT_preferences();
    ~orvRT_preferences();
    orvRT_preferences(const orvRT_preferences&) = delete;
    orvRT_preferences& operator=(const orvRT_preferences&) = delete;

    void set_xml_path(const char* folder);
    // Owned copies of both locations (the configuration's record owns all its strings).
    void set_owned_locations(const char* xml_folder, const char* fallback_folder);
    // False only when no file could be opened. A damaged file (an element broken, or none
    // of the settings every written file holds) is read as far as it goes and copied aside
    // as "prismel.xml.damaged" first, with one warning.
    bool read();
    // True when the whole file was written and put in place. A damaged file that could not
    // be copied aside is left as it was.
    bool write();
    bool set_value(const char* name, const char* value);

private:
    void keep_damaged_copy(const char* reason);

    char* owned_xml_path = nullptr;
    char* owned_fallback_path = nullptr;
    bool keep_damaged_file = false;
};

// Reads "prismel.xml" one character at a time.
struct orvRT_xml_scanner {
    enum { tag_size = 1000, value_size = 2040 };

    explicit orvRT_xml_scanner(FILE* file) : file(file) {}
    ~orvRT_xml_scanner() { close(); }
    orvRT_xml_scanner(const orvRT_xml_scanner&) = delete;
    orvRT_xml_scanner& operator=(const orvRT_xml_scanner&) = delete;

    // The next opening tag's name into buffer (tag_size + 1 bytes); false at the end of the file.
    bool next_tag(char* buffer);
    // The value into buffer (value_size + 1 bytes) and the closing tag: 1 when the closing
    // name matches tag, -1 otherwise (also at the end of the file).
    int read_value(const char* tag, char* buffer);
    void close();

    FILE* file;
};
