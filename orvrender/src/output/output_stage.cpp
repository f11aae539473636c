// The output stage: driver registry, the output list, orv_output_* and the blocks that
// reach the drivers.
#include "output/output_stage.h"

#include "output/bloom.h"
#include "output/file_drivers.h"
#include "output/texture_driver.h"
#include "rays/render_state.h"
#include "tiles/tile_queue.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/image.h>
#include <orv/material.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/output.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Drivers the program registers for every scene (orv_register_output with no scene).
std::mutex globalMutex;
// The map is built on first call, so a driver registered from a static initialiser elsewhere in
// the program finds it ready. Hold globalMutex while using the returned reference, as both callers
// do.
std::map<std::string, orvInstaller*>& globalInstallers()
{
    static std::map<std::string, orvInstaller*> installers;
    return installers;
}

// Driver operations are the program's code: nothing they throw may leave the engine.
template <class F>
bool driverCall(const orvOutput_entry& e, const char* what, F&& f)
{
    // True means only that the operation did not throw. Its own result comes back through a
    // variable the lambda captures, so callers preset that to the failing value (size 0, ok false,
    // saved false) and a throw reads as a failure.
    try {
        f();
        return true;
    } catch (...) {
        orv_critical("Output \"%s\" (driver \"%s\") failed in %s\n", e.name.c_str(), e.driver_name.c_str(), what);
        return false;
    }
}

// The driver was built inside e.memory, so its destructor is called by hand and the memory given
// back separately. The texts go last because the driver may still point to them in its destructor.
// The entry has no destructor doing this, so dropping one without this call leaks.
void destroyEntry(orvOutput_entry& e)
{
    if (e.driver) {
        orvOutput_driver* d = e.driver;
        driverCall(e, "its destructor", [&] { d->~orvOutput_driver(); });
        e.driver = nullptr;
    }
    orv_free_aligned(e.memory);
    e.memory = nullptr;
    for (char* t : e.texts) orv_free(t);
    e.texts.clear();
}

// Does nothing for an entry that is not open, so init, end and exit can run it over the whole
// list. The flag is cleared even when close throws, so the driver is not closed a second time.
void closeEntry(orvScene* scene, orvOutput_entry& e)
{
    if (!e.open || !e.driver) return;
    driverCall(e, "close", [&] { e.driver->close(scene); });
    e.open = false;
}

// The caption or path of an output for the frame being rendered: during an animation the
// first "%d" becomes the frame number (job files name their frames that way).
std::string titleFor(orvScene* scene, const std::string& name)
{
    // "shot.%d.exr" at frame 12 gives "shot.12.exr". The number is not padded, a second "%d" stays
    // as it is, and a padded form such as "%04d" is not matched.
    const std::size_t at = name.find("%d");
    if (at == std::string::npos || !scene->options.animation_in_progress) return name;
    return name.substr(0, at) + std::to_string(scene->options.frame) + name.substr(at + 2);
}

// Needs ranges already placed by orv_layout_resolve, since the offset handed to the driver comes
// from them. An output that is already open counts as success and is left alone.
bool openEntry(orvScene* scene, orvOutput_stage* stage, orvOutput_entry& e)
{
    if (e.open || !e.driver) return e.open;
    const orvChannel_range& first = e.ranges.front();
    float gamma = scene->options.gamma > 0.0f ? scene->options.gamma : 1.0f;
    // Gamma is for colour only; the first range decides for the whole output, and other data is
    // passed on linear.
    if (!first.colour()) gamma = 1.0f;
    // Must come before open, whose arguments describe the first range only. The static_cast holds
    // because engine_file was set from a dynamic_cast to this type.
    if (e.engine_file) static_cast<orvFile_driver*>(e.driver)->set_ranges(e.ranges);
    const std::string title = titleFor(scene, e.name);
    bool ok = false;
    driverCall(e, "open", [&] {
        ok = e.driver->open(scene, stage->width, stage->height, gamma, title.c_str(), first.offset, first.count);
    });
    if (!ok) {
        orv_error("Cannot open output \"%s\" (driver \"%s\")\n", title.c_str(), e.driver_name.c_str());
        return false;
    }
    e.open = true;
    return true;
}

// Bytes and alignment of a parameter in a driver object, by type; size 0 for types that
// cannot sit in a driver object.
void parameterShape(int type, std::size_t* size, std::size_t* align)
{
    // The sizes describe the member inside the driver object, not the caller's value: a BOOL takes
    // four bytes there, like an INT.
    switch (type) {
    case ORV_TYPE_BOOL:
    case ORV_TYPE_INT:
    case ORV_TYPE_FLOAT: *size = 4; *align = 4; return;
    case ORV_TYPE_COLOR: *size = 12; *align = 4; return;
    case ORV_TYPE_QUAD:
    case ORV_TYPE_INT4: *size = 16; *align = 4; return;
    case ORV_TYPE_TEXT: *size = sizeof(char*); *align = alignof(char*); return;
    case ORV_TYPE_VECTOR: *size = 24; *align = 8; return;
    case ORV_TYPE_MATRIX: *size = 128; *align = 8; return;
    // Size 0 stops the walk in orv_output_set_parameter, because the offsets of the parameters
    // after this one could not be worked out.
    default: *size = 0; *align = 1; return;
    }
}

// Reads the value through its own type, since a bool is narrower than the int it may end up in. A
// double carries a 32-bit int or a float without loss, so rounding happens only when the caller
// converts to the wanted type.
double numberOf(int type, const void* value)
{
    switch (type) {
    case ORV_TYPE_BOOL: return *static_cast<const bool*>(value) ? 1.0 : 0.0;
    case ORV_TYPE_INT: return *static_cast<const int*>(value);
    case ORV_TYPE_FLOAT: return *static_cast<const float*>(value);
    default: return 0.0;
    }
}

bool isNumber(int type) { return type == ORV_TYPE_BOOL || type == ORV_TYPE_INT || type == ORV_TYPE_FLOAT; }

// The block must lie wholly inside the image: with a width of 100, a block at x = 96 may be 4 wide
// but not 8. Its stride may exceed the layout's; extra floats per pixel are allowed, missing ones
// are not.
bool validBlock(const orvOutput_stage* stage, const orvImage_block* b)
{
    return b && b->samples && b->w > 0 && b->h > 0 && b->x >= 0 && b->y >= 0 &&
           b->x + b->w <= stage->width && b->y + b->h <= stage->height && b->stride >= stage->layout.stride;
}

// Relies on validBlock having passed, as it does no bounds checks of its own. An empty frame means
// that no output shader needs one.
void keepInFrame(orvOutput_stage* stage, const orvImage_block* b)
{
    if (stage->frame.empty()) return;
    const int n = stage->layout.stride;
    for (int r = 0; r < b->h; ++r) {
        const float* src = b->samples + std::size_t(r) * b->w * b->stride;
        // The frame is indexed by image width, the block by its own width. In a 640 wide image
        // with stride 5, a block at x = 32, y = 64 starts at float (64 × 640 + 32) × 5 = 204960.
        float* dst = stage->frame.data() + (std::size_t(b->y + r) * stage->width + b->x) * n;
        if (b->stride == n) {
            std::memcpy(dst, src, sizeof(float) * n * b->w);
        } else {
            // A wider block is copied pixel by pixel: the first n floats are kept and the rest
            // skipped, so the frame stays packed at the layout's stride.
            for (int i = 0; i < b->w; ++i) std::memcpy(dst + i * n, src + i * b->stride, sizeof(float) * n);
        }
    }
}

// PUT and REPLACE carry image data that also goes into the kept frame. COARSE and SHOW are interim
// views and leave the frame untouched, so they cannot end up in the shaded image.
enum class Block_call { PUT, COARSE, REPLACE, SHOW };

// Shared path of the four block functions at the end of the file. A driver that throws is reported
// and the next one still gets the block; the result is ORV_OK all the same, so errors here concern
// only the arguments.
int deliver(orvScene* scene, orvImage_block* block, Block_call call)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    orvOutput_stage* stage = scene->output_stage.get();
    if (!stage || !stage->initialised) return ORV_OK;  // nothing is listening
    if (!validBlock(stage, block)) {
        orv_error("Image block outside the %d x %d image or without samples\n", stage->width, stage->height);
        return ORV_ERR_ARGUMENT;
    }
    if (call == Block_call::PUT || call == Block_call::REPLACE) keepInFrame(stage, block);
    for (auto& e : stage->outputs) {
        // An output shader gets no blocks: it works on the kept frame when the images are saved.
        if (!e->open || e->bloom) continue;
        switch (call) {
        case Block_call::PUT: driverCall(*e, "put_block", [&] { e->driver->put_block(block); }); break;
        case Block_call::COARSE:
            driverCall(*e, "put_coarse_block", [&] { e->driver->put_coarse_block(block); });
            break;
        case Block_call::REPLACE: driverCall(*e, "replace_block", [&] { e->driver->replace_block(block); }); break;
        case Block_call::SHOW:
            // Progress is for displays; files take the finished image.
            if (!e->engine_file) driverCall(*e, "replace_block", [&] { e->driver->replace_block(block); });
            break;
        }
    }
    return ORV_OK;
}

}  // namespace

// Destroys without closing, because close needs the scene and the stage holds no pointer to it.
// Call orv_output_exit first if the drivers are to be closed properly.
orvOutput_stage::~orvOutput_stage()
{
    for (auto& e : outputs) destroyEntry(*e);
}

orvOutput_stage* orv_output_stage(orvScene* scene)
{
    if (!scene) return nullptr;
    try {
        // The lock keeps two first callers from each making a stage. The mutex is not recursive,
        // so do not call this while holding scene->mutex. The scene keeps ownership of the
        // returned pointer.
        std::lock_guard<std::mutex> lock(scene->mutex);
        if (!scene->output_stage) scene->output_stage = std::make_shared<orvOutput_stage>();
        return scene->output_stage.get();
    } catch (...) {
        orv_critical("Out of memory setting up the outputs\n");
        return nullptr;
    }
}

// Registering a name again replaces the earlier installer for later lookups, while outputs already
// added keep the one they were made with. Only the pointer is stored, so the installer must
// outlive the outputs that use it.
int orv_register_output(orvScene* scene, const char* name, orvInstaller* installer)
{
    if (!name || !*name || !installer) return ORV_ERR_ARGUMENT;
    try {
        if (!scene) {
            std::lock_guard<std::mutex> lock(globalMutex);
            globalInstallers()[name] = installer;
            return ORV_OK;
        }
        orvOutput_stage* stage = orv_output_stage(scene);
        if (!stage) return ORV_ERR_MEMORY;
        // Taken only now, because orv_output_stage above locks the same mutex itself.
        std::lock_guard<std::mutex> lock(scene->mutex);
        stage->installers[name] = installer;
        return ORV_OK;
    } catch (...) {
        orv_critical("Out of memory registering output driver \"%s\"\n", name);
        return ORV_ERR_MEMORY;
    }
}

// The scene's drivers come first, then the program's, then the engine's, so a program can put its
// own driver in place of "png". The scene lock is released before the global one is taken; the two
// are not held together.
orvInstaller* orv_find_output(orvScene* scene, const char* name)
{
    if (!name) return nullptr;
    if (scene && scene->output_stage) {
        std::lock_guard<std::mutex> lock(scene->mutex);
        auto it = scene->output_stage->installers.find(name);
        if (it != scene->output_stage->installers.end()) return it->second;
    }
    {
        std::lock_guard<std::mutex> lock(globalMutex);
        auto it = globalInstallers().find(name);
        if (it != globalInstallers().end()) return it->second;
    }
    return orv_builtin_output(name);
}

orvInstaller* orv_builtin_output(const char* name)
{
    if (!name) return nullptr;
    if (!std::strcmp(name, "jpeg")) return orv_file_driver_installer(orvFile_format::JPEG);
    if (!std::strcmp(name, "tiff8")) return orv_file_driver_installer(orvFile_format::TIFF8);
    if (!std::strcmp(name, "tiff")) return orv_file_driver_installer(orvFile_format::TIFF);
    if (!std::strcmp(name, "exr")) return orv_file_driver_installer(orvFile_format::EXR);
    if (!std::strcmp(name, "png")) return orv_file_driver_installer(orvFile_format::PNG);
    if (!std::strcmp(name, "orv_bloom")) return orv_bloom_installer();
    if (!std::strcmp(name, "texture")) return orv_texture_installer();
    return nullptr;
}

int orv_output_add(orvScene* scene, const char* name, const char* driver, const char* channels)
{
    if (!scene || !driver) return ORV_ERR_ARGUMENT;
    orvInstaller* installer = orv_find_output(scene, driver);
    if (!installer) {
        orv_warning("No output driver \"%s\"\n", driver);
        return ORV_ERR_NOT_FOUND;
    }
    orvOutput_stage* stage = orv_output_stage(scene);
    if (!stage) return ORV_ERR_MEMORY;
    try {
        // The entry joins the list only at the very end, so a failure on the way leaves the
        // scene's outputs as they were.
        auto e = std::make_unique<orvOutput_entry>();
        e->name = name ? name : "";
        e->driver_name = driver;
        e->channel_text = channels ? channels : "rgb";
        std::string why;
        // Offsets are not known yet: parsing only says which channels are wanted, and
        // orv_output_init places them once the needs of the other outputs are known too.
        if (!orv_channels_parse(e->channel_text.c_str(), &e->ranges, &why)) {
            orv_error("Output \"%s\": %s\n", e->name.c_str(), why.c_str());
            return ORV_ERR_ARGUMENT;
        }
        e->installer = installer;
        int size = 0;
        driverCall(*e, "object_size", [&] { size = installer->object_size(); });
        // Also catches an object_size that threw, since size is then still 0. Anything smaller
        // than the base class cannot be a driver object.
        if (size < static_cast<int>(sizeof(orvOutput_driver))) {
            orv_error("Output driver \"%s\" gives no object size\n", driver);
            return ORV_ERR_FAILED;
        }
        e->memory = orv_malloc2_aligned(static_cast<std::uint64_t>(size), 64);
        if (!e->memory) {
            orv_critical("Out of memory creating output \"%s\"\n", e->name.c_str());
            return ORV_ERR_MEMORY;
        }
        // Parameters that neither the constructor nor orv_output_set_parameter sets therefore read
        // as zero or null.
        std::memset(e->memory, 0, static_cast<std::size_t>(size));
        void* object = nullptr;
        driverCall(*e, "construct_object", [&] {
            object = installer->construct_object(nullptr, e->memory);
            if (object) object = installer->initialize_object(nullptr, object);
        });
        if (!object) {
            orv_error("Output driver \"%s\" could not make its object\n", driver);
            // The driver pointer is still null here, so this frees the memory without running a
            // destructor.
            destroyEntry(*e);
            return ORV_ERR_FAILED;
        }
        // The cast from void* does not adjust the address, so an installer has to return the
        // address of the orvOutput_driver part. orv_output_set_parameter further counts its
        // offsets from the start of e.memory, so the object must begin there.
        e->driver = static_cast<orvOutput_driver*>(object);
        // Judged by the object's real type and not by the driver name: a program's own driver
        // registered as "exr" is not taken for an engine file.
        e->engine_file = dynamic_cast<orvFile_driver*>(e->driver) != nullptr;
        e->bloom = dynamic_cast<orvBloom_driver*>(e->driver) != nullptr;
        if (e->engine_file && e->ranges.size() > 1 && std::strcmp(driver, "exr") != 0) {
            orv_error("Output \"%s\": only \"exr\" files hold several channel types\n", e->name.c_str());
            destroyEntry(*e);
            return ORV_ERR_ARGUMENT;
        }
        // The kept frame is set up in orv_output_init. The new entry is unresolved, which makes
        // the next orv_output_begin go through init again.
        if (stage->initialised && e->bloom) {
            orv_warning("Output shader \"%s\" added while outputs are open: used from the next image\n", driver);
        }
        stage->outputs.push_back(std::move(e));
        return ORV_OK;
    } catch (...) {
        orv_critical("Out of memory creating output \"%s\"\n", name ? name : "");
        return ORV_ERR_MEMORY;
    }
}

int orv_output_set_parameter(orvScene* scene, const char* name, int type, const void* value)
{
    if (!scene || !name || !value) return ORV_ERR_ARGUMENT;
    orvOutput_stage* stage = scene->output_stage.get();
    if (!stage || stage->outputs.empty()) return ORV_ERR_STATE;
    // Parameters go to the output added last, so set them before adding the next one.
    orvOutput_entry& e = *stage->outputs.back();
    const orvInstaller_parameter* table = nullptr;
    int size = 0;
    driverCall(e, "parameter_table", [&] {
        table = e.installer->parameter_table();
        size = e.installer->object_size();
    });
    // Parameters lie after the driver's base part, in table order, each at its alignment.
    std::size_t offset = sizeof(orvOutput_driver);
    for (int i = 0; table && table[i].type != ORV_TYPE_NONE; ++i) {
        std::size_t bytes = 0, align = 1;
        parameterShape(table[i].type, &bytes, &align);
        if (!bytes) break;
        // Rounds up to the member's alignment. If one parameter ends at offset 12 and a text
        // pointer aligned to 8 follows, (12 + 7) / 8 * 8 puts it at 16. A driver must declare its
        // members in table order with nothing in between, or values land in the wrong member.
        offset = (offset + align - 1) / align * align;
        if (table[i].name && !std::strcmp(table[i].name, name)) {
            if (offset + bytes > static_cast<std::size_t>(size)) break;
            unsigned char* at = static_cast<unsigned char*>(e.memory) + offset;
            const int want = table[i].type;
            if ((want == ORV_TYPE_BOOL || want == ORV_TYPE_INT) && isNumber(type)) {
                // The fraction is cut off: a float 2.9 becomes 2, and 0.5 given for a BOOL becomes
                // 0.
                const int v = static_cast<int>(numberOf(type, value));
                std::memcpy(at, &v, sizeof v);
            } else if (want == ORV_TYPE_FLOAT && isNumber(type)) {
                const float v = static_cast<float>(numberOf(type, value));
                std::memcpy(at, &v, sizeof v);
            } else if (want == ORV_TYPE_TEXT && type == ORV_TYPE_TEXT) {
                // The driver gets a copy of its own, so the caller may drop the text after this
                // call. The copy lives until destroyEntry; setting the parameter again adds
                // another and keeps the old one until then.
                char* copy = orv_string_dup(static_cast<const char*>(value));
                if (!copy) return ORV_ERR_MEMORY;
                try {
                    // Recorded before the driver sees the pointer, so that a failure here can free
                    // the copy without leaving the driver pointing to it.
                    e.texts.push_back(copy);
                } catch (...) {
                    orv_free(copy);
                    return ORV_ERR_MEMORY;
                }
                std::memcpy(at, &copy, sizeof copy);
            } else if (want == type) {
                // Copied byte for byte, so value must point to the full size given by
                // parameterShape, 128 bytes for a matrix.
                std::memcpy(at, value, bytes);
            } else {
                orv_warning("Output \"%s\": parameter \"%s\" is not of type %d\n", e.name.c_str(), name, type);
                return ORV_ERR_ARGUMENT;
            }
            return ORV_OK;
        }
        offset += bytes;
    }
    orv_warning("Output driver \"%s\" has no parameter \"%s\"\n", e.driver_name.c_str(), name);
    return ORV_ERR_NOT_FOUND;
}

// Counts displays and output shaders too, so it is not the number of files orv_output_file can
// return.
int orv_output_count(orvScene* scene)
{
    return scene && scene->output_stage ? static_cast<int>(scene->output_stage->outputs.size()) : 0;
}

const char* orv_output_file(orvScene* scene, int index)
{
    if (!scene || !scene->output_stage || index < 0) return nullptr;
    // The index counts engine files only: with a display, "a.exr" and "b.png", index 1 gives
    // "b.png". The name is returned as it was added, with any "%d" still in it, and the pointer
    // lasts as long as the entry.
    for (const auto& e : scene->output_stage->outputs)
        if (e->engine_file && index-- == 0) return e->name.c_str();
    return nullptr;
}

// Without any file output the answer is 1, as nothing is left unopened.
int orv_output_files_open(orvScene* scene)
{
    if (!scene || !scene->output_stage) return 1;
    for (const auto& e : scene->output_stage->outputs)
        if (e->engine_file && !e->open) return 0;
    return 1;
}

int orv_output_init(orvScene* scene)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    orvOutput_stage* stage = orv_output_stage(scene);
    if (!stage) return ORV_ERR_MEMORY;
    try {
        // Drivers opened earlier hold offsets and a size from the old layout, so they are closed
        // before it is rebuilt.
        for (auto& e : stage->outputs) closeEntry(scene, *e);
        orvOptions& o = scene->options;
        if (o.width <= 0 || o.height <= 0) {
            orv_error("Cannot open outputs for a %d x %d image\n", o.width, o.height);
            return ORV_ERR_ARGUMENT;
        }
        stage->width = o.width;
        stage->height = o.height;
        stage->layout = orvSample_layout{};
        bool bloom = false;
        // Two passes are needed: the needs of the outputs are gathered first, and only after
        // orv_layout_finish are the offsets fixed and can be written back into the ranges.
        for (auto& e : stage->outputs) {
            orv_layout_require(&stage->layout, e->ranges);
            bloom = bloom || e->bloom;
        }
        orv_layout_finish(&stage->layout);
        for (auto& e : stage->outputs) {
            orv_layout_resolve(stage->layout, &e->ranges);
            e->resolved = true;
        }

        // What the samplers and drivers read: the sample layout and the preview cells.
        o.channel_count = o.floats_per_pixel = o.sample_stride = stage->layout.stride;
        o.channel_layout = stage->layout.layout_bits();
        o.output_mask = stage->layout.output_mask();
        int tw = 0, th = 0;
        orv_tiles_size(scene, &tw, &th);
        o.preview_cell_size = tw;
        o.coarse_memory = o.preview_samples ? 1 : 0;

        stage->frame.clear();
        if (bloom) {
            // Has its own handler so that a lack of memory costs only the bloom, not the outputs.
            // The frame then stays empty, which keepInFrame and orv_output_save_images both take
            // as no shading. A 1920 x 1080 image with stride 4 needs about 33 MB.
            try {
                stage->frame.assign(std::size_t(o.width) * o.height * stage->layout.stride, 0.0f);
            } catch (const std::bad_alloc&) {
                orv_warning("Not enough memory for the output shaders: the image is saved without bloom\n");
            }
        }
        // Set before the drivers are opened: if one fails to open, blocks still reach those that
        // did.
        stage->initialised = true;
        // Samplers of the program fill the pass channels through orv_pixel_buffer_get
        // without going through orv_render_frame.
        orv_pass_buffer_prepare(scene);
        int rc = ORV_OK;
        for (auto& e : stage->outputs)
            if (!openEntry(scene, stage, *e)) rc = ORV_ERR_IO;
        return rc;
    } catch (...) {
        orv_critical("Opening the outputs failed\n");
        return ORV_ERR_FAILED;
    }
}

// Starts an image, reusing the layout when it still fits. Outputs that are still open stay open,
// and those closed by orv_output_end are opened again under the title for the current frame.
int orv_output_begin(orvScene* scene)
{
    orvOutput_stage* stage = scene ? scene->output_stage.get() : nullptr;
    if (!stage || !stage->initialised) return orv_output_init(scene);
    // An output added since the layout was made may need channels it lacks: lay out anew.
    for (auto& e : stage->outputs)
        if (!e->resolved) return orv_output_init(scene);
    // Clears the last image's pixels, which would otherwise show through wherever this render
    // delivers no block.
    std::fill(stage->frame.begin(), stage->frame.end(), 0.0f);
    int rc = ORV_OK;
    for (auto& e : stage->outputs)
        if (!openEntry(scene, stage, *e)) rc = ORV_ERR_IO;
    return rc;
}

int orv_output_end(orvScene* scene)
{
    orvOutput_stage* stage = scene ? scene->output_stage.get() : nullptr;
    if (!stage) return scene ? ORV_OK : ORV_ERR_ARGUMENT;
    // Only closes: driver objects, layout and frame stay for the next orv_output_begin.
    for (auto& e : stage->outputs) closeEntry(scene, *e);
    return ORV_OK;
}

int orv_output_exit(orvScene* scene)
{
    orvOutput_stage* stage = scene ? scene->output_stage.get() : nullptr;
    if (!stage) return scene ? ORV_OK : ORV_ERR_ARGUMENT;
    for (auto& e : stage->outputs) closeEntry(scene, *e);
    // Must come before the list is cleared, since the entries do not free their drivers
    // themselves. The stage and the drivers registered with it remain, so outputs can be added
    // again.
    for (auto& e : stage->outputs) destroyEntry(*e);
    stage->outputs.clear();
    stage->frame.clear();
    stage->frame.shrink_to_fit();
    stage->initialised = false;
    return ORV_OK;
}

// Call this before orv_output_end: a file output that is already closed is counted as not saved.
int orv_output_save_images(orvScene* scene)
{
    orvOutput_stage* stage = scene ? scene->output_stage.get() : nullptr;
    if (!stage) return scene ? ORV_OK : ORV_ERR_ARGUMENT;
    if (!stage->initialised) return ORV_OK;
    // A stopped render keeps its files unless the user chose to save what there is.
    if (orv_stop_requested(scene) && !orv_save_requested(scene)) {
        orv_vnote("Rendering stopped: images not saved\n");
        return ORV_OK;
    }
    try {
        if (!stage->frame.empty()) {
            for (auto& b : stage->outputs) {
                if (!b->bloom) continue;
                const auto* p = static_cast<const orvBloom_driver*>(b->driver);
                // Works on a copy, so the kept frame stays unshaded. With two output shaders, both
                // start from that frame and the later one's result replaces the earlier one's in
                // the drivers.
                std::vector<float> shaded(stage->frame);
                if (orv_bloom_apply(shaded.data(), stage->width, stage->height, stage->layout.stride, p->radius,
                                    p->intensity, p->vignetting_intensity) != ORV_OK)
                    continue;
                // One block spanning the whole image. It and its samples are gone after this pass,
                // so a driver has to copy what it needs during replace_block.
                orvImage_block all{0, 0, stage->width, stage->height, stage->layout.stride, -1, shaded.data()};
                for (auto& e : stage->outputs)
                    if (e->open && !e->bloom) driverCall(*e, "replace_block", [&] { e->driver->replace_block(&all); });
            }
        }
    } catch (const std::bad_alloc&) {
        orv_warning("Not enough memory for the output shaders: the image is saved without bloom\n");
    }
    int rc = ORV_OK;
    // Saving waits until the shading above has replaced the pixels held by the drivers. One
    // failure sets the result but does not keep the other outputs from being saved.
    for (auto& e : stage->outputs) {
        if (e->bloom) continue;
        if (!e->open) {
            // A file that never opened holds no image: the render is not saved.
            if (e->engine_file) rc = ORV_ERR_IO;
            continue;
        }
        bool saved = false;
        driverCall(*e, "save_image", [&] { saved = e->driver->save_image(); });
        // Displays have nothing to save; only our file drivers can fail here.
        if (e->engine_file && !saved) rc = ORV_ERR_IO;
    }
    return rc;
}

int orv_output_check_input(orvScene* scene, orvOutput_event* event, int mark, int total)
{
    if (!scene) return 0;
    // Mark 30 of 120 sets the progress to 0.25. A negative mark leaves it unchanged, and the test
    // on total avoids dividing by zero.
    if (mark >= 0 && total > 0) orv_progress_set(scene, static_cast<float>(mark) / total);
    orvOutput_stage* stage = scene->output_stage.get();
    if (!stage) return 0;
    for (auto& e : stage->outputs) {
        if (!e->open || e->bloom) continue;
        // A local event, so the caller's is written only when a driver really has one. The first
        // output that reports something ends the search; later ones are asked on a following call.
        orvOutput_event ev{ORV_EVENT_NONE, 0};
        int got = 0;
        driverCall(*e, "check_input", [&] { got = e->driver->check_input(&ev); });
        if (got) {
            if (event) *event = ev;
            return 1;
        }
    }
    return 0;
}

int orv_show_block(orvScene* scene, orvImage_block* block) { return deliver(scene, block, Block_call::SHOW); }
int orv_output_block(orvScene* scene, orvImage_block* block) { return deliver(scene, block, Block_call::REPLACE); }
// The result is dropped here and in the coarse variant; deliver has already reported a block that
// does not fit.
void orv_output_put_block(orvScene* scene, orvImage_block* block) { deliver(scene, block, Block_call::PUT); }
void orv_output_put_coarse_block(orvScene* scene, orvImage_block* block) { deliver(scene, block, Block_call::COARSE); }

orvImage_block* orv_image_block_alloc(int w, int h, int stride)
{
    if (w <= 0 || h <= 0 || stride <= 0) return nullptr;
    // Widened before multiplying: 50000 x 50000 pixels with stride 1 already exceed a 32-bit int.
    const std::uint64_t floats = std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(stride);
    // The limit of 2^34 floats equals 64 GiB of samples.
    if (floats > (std::uint64_t(1) << 34)) return nullptr;
    // The header, then the samples on the next 64-byte boundary; zeroed.
    const std::uint64_t bytes = 64 + floats * sizeof(float);
    void* memory = orv_malloc2_aligned(bytes, 64);
    if (!memory) {
        orv_critical("Out of memory allocating an image block of %d x %d\n", w, h);
        return nullptr;
    }
    std::memset(memory, 0, bytes);
    auto* block = static_cast<orvImage_block*>(memory);
    block->x = block->y = 0;
    block->w = w;
    block->h = h;
    block->stride = stride;
    block->preview_cell = -1;
    // Samples and header share one allocation, so do not free the samples on their own. The header
    // has to fit in the first 64 bytes.
    block->samples = reinterpret_cast<float*>(static_cast<unsigned char*>(memory) + 64);
    return block;
}

// Frees header and samples together. Pass only blocks made by orv_image_block_alloc, not one on
// the stack like the whole-image block in orv_output_save_images.
void orv_image_block_free(orvImage_block* block) { orv_free_aligned(block); }
