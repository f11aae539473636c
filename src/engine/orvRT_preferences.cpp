/*
 * Keeps the preferences as a flat list of `<name>value</name>` elements: read() opens the first
 * file it finds, the scanner hands over one name and value at a time and set_value() stores each
 * in its field. write() builds the whole text from the fields and renames it into place. read()
 * has to run before write(), since it sets loaded and remembers in loaded_path which file to write
 * back. When a file looks damaged, read() copies it aside; if that fails, keep_damaged_file makes
 * write() refuse.
 */
#include "orvRT_preferences.h"

#include <orv/codes.h>
#include <orv/file.h>
#include <orv/memory.h>
#include <orv/message.h>

#include <QSettings>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const file_name = "prismel.xml";
enum { env_size = 4096 };

char* copy_text(const char* text)
{
    if (!text) return nullptr;
    const std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(orv_malloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

void replace_text(char*& field, const char* text)
{
    // Copied before the old text is freed, so text may point at the field's own old value. A null
    // text leaves the field null.
    char* copy = copy_text(text);
    orv_free(field);
    field = copy;
}

std::string join(const char* folder, const char* name)
{
    // A null or empty folder gives the bare name, which opens relative to the current directory;
    // "/data" and "/data/" both give "/data/prismel.xml".
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + name;
}

// Decimal integer at the start of text, leading blanks skipped; no digits give 0.
int leading_int(const char* text, bool* found)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Only the end pointer tells "0" from "abc", as both return 0; "12px" counts as found and
    // gives 12.
    if (found) *found = end != text;
    if (end == text) return 0;
    // Where long is wider than int the cast would cut the number, so it is clamped: 3000000000
    // becomes 2147483647.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The flat format has no escaping: such a value would be read back cut or not at all.
bool storable(const char* value)
{
    return !std::strstr(value, "</") && !std::strchr(value, '\n') && !std::strchr(value, '\r');
}

}  // namespace

int orvRT_experimental_unlock_number()
{
    QSettings settings(QSettings::UserScope, QStringLiteral("Orvane"), QStringLiteral("Prismel 4"));
    bool ok = false;
    const int number = settings.value(QStringLiteral("ExperimentalUnlockNumber"), 47).toInt(&ok);
    // A stored text that is no integer also falls back to 47; toInt alone would return 0 for it.
    return ok ? number : 47;
}

orvRT_preferences::orvRT_preferences() = default;

orvRT_preferences::orvRT_preferences(const char* folder)
{
    // Each field gets a copy of its own, because the destructor frees them one by one.
    for (char** field : {&screenshotsfolder, &backplatesfolder, &texturesfolder, &environmentimagesfolder,
                         &bipfilesfolder, &materiallibrariesfolder})
        *field = copy_text(".");
    screenshotnumber = 1;
    pauseafterseconds = 0;
    aggressivescheduler = 64;
    renderthreads = 0;
    width = 800;
    height = 450;
    xml_path = folder;
    // Stays on the caller's folder even when xml_path is redirected below, so read() still looks
    // there second.
    fallback_path = folder;

    env_buffer = static_cast<char*>(orv_calloc(env_size, 1));
    if (!env_buffer) return;
    orv_getenv("PRISMEL", env_buffer, env_size);
    if (!env_buffer[0]) {
        // The settings stand in for the registry value of the same name.
        QSettings settings(QSettings::UserScope, QStringLiteral("Orvane"), QStringLiteral("Prismel"));
        const QString stored = settings.value(QStringLiteral("Resources")).toString();
        if (!stored.isEmpty()) {
            const QByteArray folder8 = (stored + QStringLiteral("/Prismel")).toUtf8();
            // The size leaves out the terminating null, so 4095 bytes is the longest folder that
            // fits, and the copy takes one byte more than the size.
            if (folder8.size() < env_size)
                std::memcpy(env_buffer, folder8.constData(), folder8.size() + 1);
            else
                orv_warning("The preferences folder in the settings is too long; it is not used\n");
        }
    }
    if (env_buffer[0]) xml_path = env_buffer;
}

orvRT_preferences::~orvRT_preferences()
{
    // xml_path and fallback_path are left out because they only borrow: they point at the caller's
    // folder or at one of the buffers freed here.
    for (char* field : {screenshotsfolder, backplatesfolder, texturesfolder, environmentimagesfolder,
                        bipfilesfolder, materiallibrariesfolder, startuphdr, networkmaster, realtimeservers,
                        program_file, env_buffer, xml_path_copy, loaded_path, owned_xml_path,
                        owned_fallback_path})
        orv_free(field);
}

void orvRT_preferences::set_xml_path(const char* folder)
{
    replace_text(xml_path_copy, folder);
    // Must be set again after each replacement, since xml_path may still point at the copy just
    // freed.
    xml_path = xml_path_copy;
}

void orvRT_preferences::set_owned_locations(const char* xml_folder, const char* fallback_folder)
{
    replace_text(owned_xml_path, xml_folder);
    replace_text(owned_fallback_path, fallback_folder);
    xml_path = owned_xml_path;
    fallback_path = owned_fallback_path;
}

bool orvRT_preferences::read()
{
    FILE* file = nullptr;
    // The first file that opens is the only one read; the two locations are not merged.
    for (const char* folder : {xml_path, fallback_path}) {
        if (!folder) continue;
        const std::string path = join(folder, file_name);
        file = orv_fopen_path(path.c_str(), "rb");
        if (file) {
            // The path that really opened is kept, so write() returns to that file even if it came
            // from the fallback folder.
            replace_text(loaded_path, path.c_str());
            break;
        }
    }
    // Set even when no file opens, so that write() can then create the first one in xml_path.
    loaded = true;
    if (!file) {
        orv_warning("Cannot open preferences file \"%s\"\n", file_name);
        return false;
    }

    orvRT_xml_scanner scanner(file);
    char tag[orvRT_xml_scanner::tag_size + 1];
    char value[orvRT_xml_scanner::value_size + 1];
    int elements = 0;
    // whole turns true on any of the five settings write() never leaves out; written_start marks a
    // file that begins as write() begins one. A file with only a screenshotsfolder element is
    // therefore reported as cut short, while one with only a texturesfolder element passes as
    // hand-written.
    bool broken = false, whole = false, written_start = false;
    while (scanner.next_tag(tag)) {
        // A file the program wrote begins with the screenshots folder; a hand-written one
        // of a few settings is read as it is.
        if (++elements == 1) written_start = std::strcmp(tag, "screenshotsfolder") == 0;
        // Reading ends at the first broken element, because the scanner can no longer tell where
        // the next one starts. Values set before it stay.
        if (scanner.read_value(tag, value) != 1) {
            orv_warning("Incorrect use of XML token \"%s\"\n", tag);
            broken = true;
            break;
        }
        // Every file the program writes holds these: a written file with none of them was cut
        // short.
        for (const char* always : {"screenshotnumber", "pauseafterseconds", "aggressivescheduler", "width", "height"})
            if (std::strcmp(tag, always) == 0) whole = true;
        set_value(tag, value);
    }
    // Closed before the checks below, as keep_damaged_copy() opens the same path again.
    scanner.close();
    // The defaults stand for what is missing, but the user should know why the settings are
    // gone, and the file is kept for whatever can be recovered from it by hand.
    if (elements == 0) keep_damaged_copy("holds no preferences (empty or damaged)");
    else if (broken) keep_damaged_copy("is damaged (an element is broken)");
    else if (!whole && written_start) keep_damaged_copy("is damaged (it ends before its settings)");
    orv_info("Ok. Read preferences from \"%s\"\n", file_name);
    return true;
}

void orvRT_preferences::keep_damaged_copy(const char* reason)
{
    const std::string original = loaded_path;
    FILE* in = orv_fopen_path(original.c_str(), "rb");
    std::string bytes;
    char buffer[65536];
    bool read_whole = in != nullptr;
    // A preferences file is a few kilobytes: one far larger is not copied.
    const std::size_t most = std::size_t(64) << 20;
    // The size is tested before each read, so bytes can pass the limit by up to one buffer; the
    // test after the loop then rejects it.
    for (std::size_t n; in && bytes.size() <= most && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.append(buffer, n);
    if (in) {
        // ferror tells a failed read from the end of the file and has to be asked before the
        // stream is closed.
        read_whole = !std::ferror(in) && bytes.size() <= most;
        orv_fclose(in);
    }
    // The same damage kept at an earlier start was told then.
    std::string copy = original + ".damaged";
    // Tries ".damaged", then ".damaged.2", ".damaged.3" and so on, until a name does not open and
    // is taken as free or a copy with the same bytes turns up.
    for (int n = 2;; ++n) {
        FILE* kept = orv_fopen_path(copy.c_str(), "rb");
        if (!kept) break;
        std::string old;
        for (std::size_t k; (k = std::fread(buffer, 1, sizeof buffer, kept)) > 0;) old.append(buffer, k);
        orv_fclose(kept);
        if (read_whole && old == bytes) {
            orv_info("Preferences file \"%s\" %s; it was kept as \"%s\" before\n", original.c_str(), reason,
                     copy.c_str());
            return;
        }
        copy = original + ".damaged." + std::to_string(n);
    }
    // Written beside the copy's name and renamed: a half copy never takes the name.
    orvFile_replace* replace = read_whole ? orv_replace_begin(copy.c_str()) : nullptr;
    FILE* out = replace ? orv_replace_stream(replace) : nullptr;
    bool kept = false;
    if (out) {
        if (orv_fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) orv_replace_fail(replace, nullptr);
        kept = orv_replace_commit(replace) == ORV_OK;
    } else {
        orv_replace_abandon(replace);
    }
    if (!kept) {
        // Nothing clears this flag again, so write() refuses for the rest of the object's life and
        // the only copy of the damaged file survives.
        keep_damaged_file = true;
        orv_warning("Preferences file \"%s\" %s and could not be copied to \"%s\"; the defaults are used and the "
                    "file is left as it is\n",
                    original.c_str(), reason, copy.c_str());
        return;
    }
    orv_warning("Preferences file \"%s\" %s; it is kept as \"%s\", and what it holds is used with the defaults "
                "for the rest\n",
                original.c_str(), reason, copy.c_str());
}

// Returns false only for an unknown name. A known integer setting without digits still counts as
// set.
bool orvRT_preferences::set_value(const char* name, const char* value)
{
    struct text_field { const char* name; char** field; };
    const text_field texts[] = {
        {"screenshotsfolder", &screenshotsfolder}, {"backplatesfolder", &backplatesfolder},
        {"texturesfolder", &texturesfolder}, {"environmentimagesfolder", &environmentimagesfolder},
        {"bipfilesfolder", &bipfilesfolder}, {"materiallibrariesfolder", &materiallibrariesfolder},
        {"realtimeservers", &realtimeservers}, {"networkmaster", &networkmaster}, {"startuphdr", &startuphdr}};
    for (const text_field& t : texts)
        if (std::strcmp(name, t.name) == 0) {
            replace_text(*t.field, value);
            return true;
        }

    // Kept out of the table below because the field is a std::atomic<int>, which an int pointer
    // cannot address.
    if (std::strcmp(name, "pauseafterseconds") == 0) {
        pauseafterseconds = leading_int(value, nullptr);
        return true;
    }
    struct int_field { const char* name; int* field; };
    const int_field ints[] = {{"screenshotnumber", &screenshotnumber}, {"aggressivescheduler", &aggressivescheduler},
                              {"width", &width}, {"height", &height}, {"experimental", &experimental}};
    for (const int_field& i : ints)
        if (std::strcmp(name, i.name) == 0) {
            *i.field = leading_int(value, nullptr);
            return true;
        }

    if (std::strcmp(name, "renderthreads") == 0) {
        bool found = false;
        const int threads = leading_int(value, &found);
        // Unlike the other numbers, text without digits leaves the old value: "auto" changes
        // nothing, "-3" gives 0 and "8" gives 8.
        if (found) renderthreads = threads < 0 ? 0 : threads;
        return true;
    }
    orv_warning("Unknown token \"%s\" in prismel.xml\n", name);
    return false;
}

bool orvRT_preferences::write()
{
    if (!loaded) {
        orv_warning("Preferences has not been loaded\n");
        return false;
    }
    if (keep_damaged_file) {
        orv_warning("Preferences file \"%s\" is damaged and could not be copied aside; it is left as it was\n",
                    loaded_path);
        return false;
    }
    if (!loaded_path) {
        if (!xml_path) {
            orv_warning("Missing xml_path!\n");
            return false;
        }
        loaded_path = copy_text(join(xml_path, file_name).c_str());
        if (!loaded_path) return false;
    }

    std::string text;
    auto add_text = [&text](const char* name, const char* value) {
        // A null text is left out, so the next read keeps whatever the constructor set.
        if (!value) return;
        if (!storable(value)) {
            orv_warning("The value of \"%s\" holds \"</\" or a line break and is not written to prismel.xml\n", name);
            return;
        }
        text += std::string("<") + name + ">" + value + "</" + name + ">\n";
    };
    auto add_int = [&text](const char* name, int value) {
        text += std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">\n";
    };
    // Has to stay the first element: read() recognises a file written here by it.
    add_text("screenshotsfolder", screenshotsfolder);
    add_text("backplatesfolder", backplatesfolder);
    add_text("texturesfolder", texturesfolder);
    add_text("environmentimagesfolder", environmentimagesfolder);
    add_text("bipfilesfolder", bipfilesfolder);
    add_text("materiallibrariesfolder", materiallibrariesfolder);
    add_text("realtimeservers", realtimeservers);
    // This number, the next two, width and height are written unconditionally, and read() takes a
    // written file without any of them for a cut one. Its list has to follow a change here.
    add_int("screenshotnumber", screenshotnumber);
    add_int("pauseafterseconds", pauseafterseconds);
    add_int("aggressivescheduler", aggressivescheduler);
    // Zero means automatic and is also the default, so leaving the element out reads back the
    // same.
    if (renderthreads > 0) add_int("renderthreads", renderthreads);
    add_int("width", width);
    add_int("height", height);
    add_text("startuphdr", startuphdr);
    const int unlock = orvRT_experimental_unlock_number();
    // Only the matching number is written; with any other value the element is missing and the
    // next read leaves experimental at 0.
    if (experimental == unlock) add_int("experimental", unlock);
    add_text("networkmaster", networkmaster);

    // Written beside the target and renamed over it: a failed write keeps the old file.
    orvFile_replace* replace = orv_replace_begin(loaded_path);
    FILE* file = orv_replace_stream(replace);
    if (!file) {
        orv_warning("Cannot open \"%s\"\n", loaded_path);
        return false;
    }
    if (orv_fwrite(text.data(), 1, text.size(), file) != text.size()) orv_replace_fail(replace, nullptr);
    const bool ok = orv_replace_commit(replace) == ORV_OK;
    return ok;
}

bool orvRT_xml_scanner::next_tag(char* buffer)
{
    buffer[0] = '\0';
    if (!file) return false;
    int c;
    // Whatever stands between two elements, line breaks included, is skipped.
    while ((c = std::fgetc(file)) != EOF && c != '<') {}
    int n = 0;
    while (c != EOF && (c = std::fgetc(file)) != EOF && c != '>')
        if (n < tag_size) buffer[n++] = static_cast<char>(c);
    buffer[n] = '\0';
    // A name cut off by the end of the file is no tag, even though its first characters are in the
    // buffer.
    if (c == EOF) {
        close();
        return false;
    }
    return true;
}

int orvRT_xml_scanner::read_value(const char* tag, char* buffer)
{
    buffer[0] = '\0';
    if (!file) return -1;
    // Counted characters include the '<' of the closing tag; only the first value_size are kept.
    long count = 0;
    int previous = 0, c;
    while ((c = std::fgetc(file)) != EOF) {
        // A slash ends the value only right after '<', so paths such as "/data/hdr" pass through
        // whole.
        if (c == '/' && previous == '<') break;
        if (count < value_size) buffer[count] = static_cast<char>(c);
        ++count;
        previous = c;
    }
    // The buffer has no terminator on this return, so the value must not be used after -1.
    if (c == EOF) return -1;
    const long length = count - 1;  // without the '<'
    // For "800</width>" the loop counts four characters, "800<"; length is 3 and the null replaces
    // the '<'. A value of 3000 characters is cut to its first 2040.
    buffer[length < long(value_size) ? length : long(value_size)] = '\0';

    char closing[tag_size + 1];
    int n = 0;
    while ((c = std::fgetc(file)) != EOF && c != '>')
        if (n < tag_size) closing[n++] = static_cast<char>(c);
    closing[n] = '\0';
    if (c == EOF) return -1;
    // Both names are cut at tag_size, so an overlong pair can still match; an empty closing name
    // never does.
    return n > 0 && std::strcmp(closing, tag) == 0 ? 1 : -1;
}

void orvRT_xml_scanner::close()
{
    if (file) orv_fclose(file);
    // Makes a second call harmless: next_tag() closes at the end of the file, then read() and the
    // destructor call this again.
    file = nullptr;
}
