// The per-scene image database: images by name (a file path as given, or a name the
// program registered, such as "hdri_internal1.hdr"), shared by reference count, locks that
// keep an image cached during imports, deferred release around position-dependent shader
// exits, and releasing what a preview loaded. Files are read through OpenImageIO.
#include "image/image_io.h"

#include "rays/render_state.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct orvImage_db {
    struct Entry {
        orvImage* image = nullptr;
        int locks = 0;
        std::uint64_t serial = 0;   // load order, for releasing what a preview loaded
    };
    std::mutex mutex;
    std::map<std::string, Entry> entries;
    std::vector<orvImage*> deferred;   // reached no holder while release was deferred
    bool defer = false;
};

namespace {

std::mutex g_dbs_mutex;
std::set<orvImage_db*>& all_dbs()
{
    static std::set<orvImage_db*> dbs;
    return dbs;
}
std::uint64_t g_serial = 1;   // under g_dbs_mutex

// Images asked for without a scene live in one process-wide database.
orvImage_db* shared_db()
{
    static orvImage_db* db = [] {
        auto* d = new orvImage_db;
        std::lock_guard<std::mutex> lock(g_dbs_mutex);
        all_dbs().insert(d);
        return d;
    }();
    return db;
}

orvImage_db* db_of(orvScene* scene)
{
    if (!scene) return shared_db();
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return nullptr;
    std::lock_guard<std::mutex> lock(rs->mutex);
    if (!rs->images) {
        rs->images = new orvImage_db;
        std::lock_guard<std::mutex> all(g_dbs_mutex);
        all_dbs().insert(rs->images);
    }
    return rs->images;
}

// Drops one reference; the caller holds db->mutex.
void release(orvImage_db* db, orvImage* image)
{
    if (--image->refcount > 0) return;
    if (db->defer) db->deferred.push_back(image);
    else orv_image_destroy(image);
}

std::uint64_t next_serial()
{
    std::lock_guard<std::mutex> lock(g_dbs_mutex);
    return g_serial++;
}

}  // namespace

void orv_image_db_free(orvImage_db* db)
{
    if (!db) return;
    {
        std::lock_guard<std::mutex> lock(g_dbs_mutex);
        all_dbs().erase(db);
    }
    // Images still held by shaders are theirs to free; the database drops its own share.
    for (auto& [name, e] : db->entries)
        if (--e.image->refcount <= 0) orv_image_destroy(e.image);
    for (orvImage* image : db->deferred) orv_image_destroy(image);
    delete db;
}

orvImage* orv_image_load(orvScene* scene, const char* path, bool cache)
{
    if (!path || !*path) return nullptr;
    orvImage_db* db = db_of(scene);
    if (!db) return nullptr;
    try {
        {
            std::lock_guard<std::mutex> lock(db->mutex);
            auto it = db->entries.find(path);
            if (it != db->entries.end()) {
                ++it->second.image->refcount;
                return it->second.image;
            }
        }
        // As given, then on the search paths (with '\' read as '/').
        char resolved[4096];
        if (!orv_fpath(path, resolved, sizeof resolved)) {
            orv_error("Image \"%s\" not found\n", path);
            return nullptr;
        }
        orvImage* image = nullptr;
        if (orv_image_read_file(resolved, &image) != ORV_OK || !image) return nullptr;
        image->refcount = 1;
        if (!cache) return image;
        std::lock_guard<std::mutex> lock(db->mutex);
        auto it = db->entries.find(path);
        if (it != db->entries.end()) {
            // Another thread loaded it meanwhile: use that one.
            orv_image_destroy(image);
            ++it->second.image->refcount;
            return it->second.image;
        }
        image->refcount = 2;   // the caller and the cache
        orvImage_db::Entry e;
        e.image = image;
        e.serial = next_serial();
        db->entries[path] = e;
        return image;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory loading image \"%s\"\n", path);
        return nullptr;
    }
}

void orv_image_free(orvScene* scene, orvImage* image, bool drop_from_cache)
{
    if (!image) return;
    orvImage_db* db = db_of(scene);
    if (!db) return;
    std::lock_guard<std::mutex> lock(db->mutex);
    if (drop_from_cache) {
        for (auto it = db->entries.begin(); it != db->entries.end(); ++it) {
            if (it->second.image != image) continue;
            if (it->second.locks > 0) break;   // locked images stay cached
            db->entries.erase(it);
            release(db, image);
            break;
        }
    }
    release(db, image);
}

orvImage* orv_image_find(orvScene* scene, const char* name)
{
    orvImage_db* db = name ? db_of(scene) : nullptr;
    if (!db) return nullptr;
    std::lock_guard<std::mutex> lock(db->mutex);
    auto it = db->entries.find(name);
    return it != db->entries.end() ? it->second.image : nullptr;
}

int orv_image_db_add(orvScene* scene, const char* name, orvImage* image)
{
    orvImage_db* db = (name && *name && image) ? db_of(scene) : nullptr;
    if (!db) return ORV_ERR_ARGUMENT;
    try {
        std::lock_guard<std::mutex> lock(db->mutex);
        auto it = db->entries.find(name);
        if (it != db->entries.end()) {
            if (it->second.image == image) return ORV_OK;
            orvImage* old = it->second.image;
            ++image->refcount;
            it->second.image = image;
            it->second.serial = next_serial();
            release(db, old);
            return ORV_OK;
        }
        ++image->refcount;
        orvImage_db::Entry e;
        e.image = image;
        e.serial = next_serial();
        db->entries[name] = e;
        if (!image->name) image->name = orv_string_dup(name);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory adding image \"%s\"\n", name);
        return ORV_ERR_MEMORY;
    }
}

int orv_image_lock(orvScene* scene, const char* name)
{
    orvImage_db* db = name ? db_of(scene) : nullptr;
    if (!db) return ORV_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(db->mutex);
    auto it = db->entries.find(name);
    if (it == db->entries.end()) return ORV_ERR_NOT_FOUND;
    ++it->second.locks;
    return ORV_OK;
}

int orv_image_unlock(orvScene* scene, const char* name)
{
    orvImage_db* db = name ? db_of(scene) : nullptr;
    if (!db) return ORV_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(db->mutex);
    auto it = db->entries.find(name);
    if (it == db->entries.end() || it->second.locks == 0) return ORV_ERR_NOT_FOUND;
    --it->second.locks;
    return ORV_OK;
}

void orv_image_free_mode(orvScene* scene, bool deferred, bool release_now)
{
    orvImage_db* db = db_of(scene);
    if (!db) return;
    std::vector<orvImage*> gone;
    {
        std::lock_guard<std::mutex> lock(db->mutex);
        db->defer = deferred;
        if (release_now || !deferred) gone.swap(db->deferred);
    }
    // Images that a shader took up again while release waited are alive once more.
    for (orvImage* image : gone)
        if (image->refcount <= 0) orv_image_destroy(image);
}

void* orv_image_base_ptr()
{
    std::lock_guard<std::mutex> lock(g_dbs_mutex);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_serial));
}

void orv_image_base_release(void* base)
{
    const auto since = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(base));
    std::lock_guard<std::mutex> lock(g_dbs_mutex);
    for (orvImage_db* db : all_dbs()) {
        std::lock_guard<std::mutex> l(db->mutex);
        for (auto it = db->entries.begin(); it != db->entries.end();) {
            // Only what nobody but the cache holds any more.
            orvImage* image = it->second.image;
            if (it->second.serial >= since && it->second.locks == 0 && image->refcount == 1) {
                it = db->entries.erase(it);
                release(db, image);
            } else {
                ++it;
            }
        }
    }
}
