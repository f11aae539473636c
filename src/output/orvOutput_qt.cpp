// The "qtgui" output driver: sizing and down-sampling of the shown image, block drawing in add,
// replace and coarse form, stop events, and the installer the engine builds drivers with.

#include "output/orvOutput_qt.h"

#include "output/orvQt_buffer.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/image.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/options.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Room beside the image in the output window: its status row, and a window manager's title
// bar and borders.
constexpr int window_status_height = 18;
constexpr int window_frame_height = 40;
constexpr int window_frame_width = 16;

// Factors between the powers of two round up to the next one; 32 and more stay as they are.
int roundFactor(int f)
{
    // Powers of two match no case and pass through. Rounding upwards can only shrink the shown
    // image further, so it still fits its limits.
    if (f == 3) return 4;
    if (f >= 5 && f <= 7) return 8;
    if (f >= 9 && f <= 15) return 16;
    if (f >= 17 && f <= 31) return 32;
    return f;
}

// The channel range is part of the name, so outputs of different channels keep separate windows:
// offset 0 with 3 channels gives output_qt_window_0_3. open() and close() must build the same key
// to find the same record.
void repositoryKey(int offset, int count, char* out, int size)
{
    std::snprintf(out, size, "output_qt_window_%d_%d", offset, count);
}

// The last entry ends the table and is not included in parameter_count(), so a new row here needs
// that number raised as well.
const orvInstaller_parameter parameterTable[] = {
    {ORV_TYPE_BOOL, "full_screen", "use full screen window"},
    {ORV_TYPE_BOOL, "full_size", "use full window resolution"},
    {ORV_TYPE_BOOL, "down_sample", "downsample high resolution images"},
    {ORV_TYPE_BOOL, "progress_bar", "show progress bar"},
    {ORV_TYPE_BOOL, "animation_mode", "animation mode"},
    {ORV_TYPE_BOOL, "animation_end", "end animation mode"},
    {ORV_TYPE_INT, "max_height", "maximum height"},
    {ORV_TYPE_INT, "max_width", "maximum width"},
    {0, "", ""},
};

} // namespace

// Finds the size of the shown image and the whole factor that leads to it. It starts from a 1:1
// layout, which stays in force when down-sampling is off or the image fits. With full_size the
// limits equal the image, so it always fits.
orvQt_layout orvQt_display_layout(const orvQt_parameters& p, int width, int height, int screen_width,
                                  int screen_height)
{
    orvQt_layout layout{width, height, 0, 1, width, height};
    if (!p.full_size) {
        if (p.full_screen) {
            layout.limit_width = screen_width;
            layout.limit_height = screen_height;
        } else {
            // A maximum below 1 counts as unset and the screen takes its place. The image's own
            // size caps both, so a small image gets a small limit.
            layout.limit_width = std::min(width, p.max_width >= 1 ? p.max_width : screen_width);
            layout.limit_height = std::min(height, p.max_height >= 1 ? p.max_height : screen_height);
        }
    }
    // A screen that reports no size must not divide by zero.
    layout.limit_width = std::max(layout.limit_width, 1);
    layout.limit_height = std::max(layout.limit_height, 1);
    if (!p.down_sample || (layout.limit_width >= width && layout.limit_height >= height))
        return layout;

    // One factor serves both axes to keep the proportions. An image of 4000 x 3000 within 1904 x
    // 1022 needs 3 across and 3 down, which rounds up to 4 and gives a display of 1000 x 750.
    const int fx = static_cast<int>(std::ceil(static_cast<float>(width) / static_cast<float>(layout.limit_width)));
    const int fy = static_cast<int>(std::ceil(static_cast<float>(height) / static_cast<float>(layout.limit_height)));
    const int f = roundFactor(std::max(fx, fy));
    layout.down_sampled = 1;
    layout.factor = f;
    // The division drops a remainder, whose pixels the maps in open() fold into the last column or
    // row. Very small results are raised to 4.
    layout.display_width = std::max(4, width / f);
    layout.display_height = std::max(4, height / f);
    return layout;
}

// For a 4000 x 3000 image titled Lobby and shown at a quarter, this gives "Lobby" in quotes, then
// [4000 x 3000] shown at [1000 x 750]. The second size appears only when the image is
// down-sampled.
std::string orvQt_window_title(const char* title, int width, int height, const orvQt_layout& layout)
{
    std::string text;
    if (title && *title)
        text = std::string("\"") + title + "\"";
    else
        text = "Graphics output: ";
    char size[96];
    std::snprintf(size, sizeof size, " [%d x %d]", width, height);
    text += size;
    if (layout.down_sampled) {
        std::snprintf(size, sizeof size, " shown at [%d x %d]", layout.display_width, layout.display_height);
        text += size;
    }
    return text;
}

// Reads the options, fits the image to the screen, finds or makes the display record, builds the
// down-sampling maps and finally opens or retitles the window. Each path returns true, failed ones
// included; success shows in is_open, which is set last and without which block_fits() drops the
// blocks.
bool orvOutput_qt::open(orvScene* scene, int width, int height, float gamma, const char* title,
                        int offset, int count)
{
    channel_offset = offset;
    channel_count = count;
    // The smallest sample that holds the wanted channels; the scene's own sample size replaces it
    // when given.
    stride = offset + count;
    float exposure = 1.0f;
    int cell = 0;
    coarse_memory_on = 0;
    clear_before_block = 0;
    if (const orvOptions* options = scene ? orv_options_get(scene) : nullptr) {
        if (options->sample_stride > 0)
            stride = options->sample_stride;
        exposure = options->display_exposure;
        coarse_memory_on = options->coarse_memory ? 1 : 0;
        clear_before_block = options->clear_before_block ? 1 : 0;
        // Once the display is cleared before a block, no coarse value is left in it, and
        // subtracting a remembered one would make the result too dark.
        if (clear_before_block)
            coarse_memory_on = 0;
        parameters.animation_mode = options->animation_mode;
        parameters.animation_end = options->animation_end;
        cell = options->preview_cell_size;
    }
    stopped = 0;
    orv_vnote("Opening GUI output window\n");

    if (width < 1 || height < 1 || count < 1 || offset < 0) {
        orv_warning("GUI output window: nothing to show for a %d x %d image of %d channels\n", width,
                    height, count);
        return true;
    }
    image_width = width;
    image_height = height;

    // Without a screen to ask, the image's own size is the limit.
    int screen_width = width;
    int screen_height = height;
    if (!parameters.full_size) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The window, its status row and its frame, not the image alone, must fit what
            // the screen leaves free (panels, docks): the frame is not known before the window
            // is shown, so room is kept for a usual title bar and borders.
            const QRect geometry = screen->availableGeometry();
            // An available area of 1920 x 1080 leaves 1904 x 1022 for the image: 16 off the width,
            // and 18 plus 40 off the height.
            screen_width = std::max(1, geometry.width() - window_frame_width);
            screen_height = std::max(1, geometry.height() - window_status_height - window_frame_height);
        }
        orv_vnote("Limiting output window resolution to %d x %d\n", screen_width, screen_height);
    }
    const orvQt_layout layout = orvQt_display_layout(parameters, width, height, screen_width, screen_height);

    char key[64];
    repositoryKey(offset, count, key, sizeof key);
    orvQt_buffer* record = nullptr;
    bool reused = false;
    // In animation mode the record lives in a named repository of the scene, so the window
    // outlasts one frame and the next open() finds it. In other modes nothing is stored and each
    // open() makes its own record.
    orvRepository* repository = parameters.animation_mode ? orv_repository_open(scene, key) : nullptr;
    if (repository) {
        record = static_cast<orvQt_buffer*>(orv_repository_get_pointer(repository));
        // A frame of another size cannot draw into the old record: it starts a new window.
        if (record && (record->width != layout.display_width || record->height != layout.display_height)) {
            // The window goes before the buffers it shows, and the stored pointer is cleared so
            // that no later frame picks up freed memory.
            record->handle.close_window();
            record->release();
            orv_free(record);
            record = nullptr;
            orv_repository_set_pointer(repository, nullptr);
        }
        reused = record != nullptr;
    }
    if (!record) {
        // Allocated by the engine's allocator without running a constructor, so it is taken down
        // with release() and orv_free(), never with delete.
        record = static_cast<orvQt_buffer*>(orv_calloc(1, sizeof(orvQt_buffer)));
        if (!record || !record->setup(layout.display_width, layout.display_height, count)) {
            orv_error("GUI output window: out of memory for a %d x %d display\n", layout.display_width,
                      layout.display_height);
            orv_free(record);
            return true;
        }
        record->set_tone(exposure, gamma);
        record->handle.buffer = record;
        if (repository)
            orv_repository_set_pointer(repository, record);
    } else {
        // Down-sampled blocks add to what is already there, so the last frame must be wiped or it
        // would show through.
        record->clear_float_image();
    }
    if (repository)
        orv_repository_close(repository);
    display = record;

    free_maps();
    down_sampled = layout.down_sampled;
    factor = layout.factor;
    // Each source pixel's share of a display pixel. With a factor of 4 sixteen pixels meet in one,
    // each counting 0.0625, and a fully covered display pixel holds their average.
    weight = 1.0f / static_cast<float>(factor * factor);
    display_width = layout.display_width;
    if (down_sampled) {
        // The maps turn source positions into display positions. The extra entries, as many as the
        // factor, hold the display size itself, so that a block at the far edge can look up an end
        // one past the last column or row.
        column_map = static_cast<int*>(orv_malloc(sizeof(int) * (static_cast<std::uint64_t>(width) + factor)));
        row_map = static_cast<int*>(orv_malloc(sizeof(int) * (static_cast<std::uint64_t>(height) + factor)));
        if (column_map && row_map) {
            // For a width of 4003 and a factor of 4 the display has 1000 columns: pixels 4000 to
            // 4002 would fall on column 1000 and are held at 999. The four entries after them read
            // 1000.
            for (int i = 0; i < width + factor; ++i)
                column_map[i] = i < width ? std::min(i / factor, layout.display_width - 1) : layout.display_width;
            for (int i = 0; i < height + factor; ++i)
                row_map[i] = i < height ? std::min(i / factor, layout.display_height - 1) : layout.display_height;
        }
        // Without a cell size the engine sends no cell indices worth remembering.
        if (cell >= 1) {
            // Room for one sample per preview cell, with two spare cells each way for partial
            // ones. An image of 4000 x 3000 with cells of 16 and a stride of 4 takes 4 x 252 x
            // 189, or 190512 floats. Failing to get it is not fatal: the coarse values are then
            // simply not remembered.
            coarse_floats = static_cast<long long>(stride) * (width / cell + 2) * (height / cell + 2);
            coarse_memory = static_cast<float*>(orv_calloc(coarse_floats, sizeof(float)));
            if (!coarse_memory)
                coarse_floats = 0;
        }
        // Unlike the coarse memory the maps are indispensable, as every down-sampled draw indexes
        // them. A reused record is left alone here because the repository still refers to it.
        if (!column_map || !row_map) {
            orv_error("GUI output window: out of memory for the down-sampling maps\n");
            free_maps();
            down_sampled = 0;
            display = nullptr;
            if (!reused) {
                record->release();
                orv_free(record);
                if (repository)
                    orv_repository_set_pointer(repository, nullptr);
            }
            return true;
        }
    }

    const std::string text = orvQt_window_title(title, width, height, layout);
    // A window kept from an earlier frame gets the new title and stays where it is.
    if (reused && record->handle.window)
        record->handle.retitle(text.c_str());
    else
        record->handle.create_window(scene, layout.display_width, layout.display_height, text.c_str(),
                                     parameters.progress_bar);
    is_open = 1;
    return true;
}

// Also resets the pointers and the size, so it can be called again, as open() and close() both do,
// without freeing anything twice.
void orvOutput_qt::free_maps()
{
    orv_free(column_map);
    orv_free(row_map);
    orv_free(coarse_memory);
    column_map = row_map = nullptr;
    coarse_memory = nullptr;
    coarse_floats = 0;
}

// Guards every index the drawing code computes later. It is silent when nothing is open or the
// block has no samples, and warns when the block leaves the image or the sample ends before the
// first shown channel.
bool orvOutput_qt::block_fits(const orvImage_block* block) const
{
    if (!is_open || !display || !block || !block->samples)
        return false;
    const int sample_stride = block->stride > 0 ? block->stride : stride;
    if (block->w < 1 || block->h < 1 || block->x < 0 || block->y < 0 ||
        static_cast<long long>(block->x) + block->w > image_width ||
        static_cast<long long>(block->y) + block->h > image_height || channel_offset >= sample_stride) {
        orv_warning("GUI output window: block %d %d %d %d lies outside the %d x %d image\n", block->x,
                    block->y, block->w, block->h, image_width, image_height);
        return false;
    }
    return true;
}

void orvOutput_qt::read_sample(const float* sample, int sample_stride, float* out) const
{
    // Never read past the sample: a narrow output may have fewer floats than the display keeps.
    const int available = std::min(display->c, sample_stride - channel_offset);
    // Fills all four slots whatever the display keeps. With 3 display channels, a stride of 4 and
    // an offset of 2, two floats are available, and the result is those two followed by zeros.
    for (int k = 0; k < 4; ++k)
        out[k] = k < available ? sample[channel_offset + k] : 0.0f;
}

// Takes y in the direction the blocks use, not in the flipped row order of the buffers.
void orvOutput_qt::show_display_rect(int x, int y, int w, int h)
{
    display->handle.draw(x, y, w, h);
}

void orvOutput_qt::put_block(orvImage_block* block)
{
    // Needed only for down-sampled display, where blocks add up; at full size a block overwrites
    // its pixels anyway.
    if (down_sampled && clear_before_block && display)
        display->clear_float_image();
    draw_block(block, 0);
}

void orvOutput_qt::replace_block(orvImage_block* block)
{
    draw_block(block, 1);
}

// Shared by adding and replacing. At full size both do the same: each pixel is overwritten and
// converted on the spot. Down-sampled, the float image gathers weighted shares first, and remap()
// then converts the touched rectangle.
void orvOutput_qt::draw_block(orvImage_block* block, int replace)
{
    if (!block_fits(block))
        return;
    orvQt_buffer& d = *display;
    const int c = d.c;
    const int sample_stride = block->stride > 0 ? block->stride : stride;
    const int x = block->x, y = block->y, w = block->w, h = block->h;
    float sample[4];

    if (!down_sampled) {
        for (int r = 0; r < h; ++r) {
            // The buffers store their rows in the opposite order to the blocks: with a height of
            // 750, y = 0 goes to row 749. The product is widened first so that large images do not
            // overflow an int.
            const std::uint64_t row = static_cast<std::uint64_t>(d.height - 1 - (y + r)) * d.width;
            const float* source = block->samples + static_cast<std::uint64_t>(r) * w * sample_stride;
            for (int i = 0; i < w; ++i) {
                float* pixel = d.float_image + (row + x + i) * c;
                read_sample(source + static_cast<std::uint64_t>(i) * sample_stride, sample_stride, sample);
                std::memcpy(pixel, sample, sizeof(float) * c);
                d.convert(pixel, channel_count, d.byte_image + (row + x + i) * 3);
            }
        }
        show_display_rect(x, y, w, h);
        return;
    }

    float previous[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Looks up what put_coarse_block() last stored for this cell. A negative cell number, or one
    // beyond the memory, leaves the values at zero, and the block is then added as it is.
    const long long cell_at = static_cast<long long>(block->preview_cell) * stride;
    if (coarse_memory_on && coarse_memory && block->preview_cell >= 0 && cell_at + std::min(c, stride) <= coarse_floats)
        for (int k = 0; k < std::min(c, stride); ++k)
            previous[k] = coarse_memory[cell_at + k];

    if (!replace) {
        for (int j = 0; j < h; ++j) {
            const std::uint64_t row = static_cast<std::uint64_t>(d.height - 1 - row_map[y + j]) * d.width;
            const float* source = block->samples + static_cast<std::uint64_t>(j) * w * sample_stride;
            for (int i = 0; i < w; ++i) {
                float* pixel = d.float_image + (row + column_map[x + i]) * c;
                read_sample(source + static_cast<std::uint64_t>(i) * sample_stride, sample_stride, sample);
                for (int k = 0; k < c; ++k)
                    pixel[k] += (sample[k] - previous[k]) * weight;
            }
        }
    } else {
        // Only the display columns this block touches are replaced; its neighbours keep theirs.
        const int first = column_map[x];
        const int last = column_map[x + w - 1];
        // One running sum for each display column the block touches, counted from the first of
        // them.
        std::vector<float> sums(static_cast<std::size_t>(last - first + 1) * c, 0.0f);
        for (int j = 0; j < h; ++j) {
            const float* source = block->samples + static_cast<std::uint64_t>(j) * w * sample_stride;
            for (int i = 0; i < w; ++i) {
                read_sample(source + static_cast<std::uint64_t>(i) * sample_stride, sample_stride, sample);
                float* sum = sums.data() + static_cast<std::size_t>(column_map[x + i] - first) * c;
                for (int k = 0; k < c; ++k)
                    sum[k] += sample[k] * weight;
            }
            // The sums are written out when the next source row belongs to another display row, or
            // when the block ends. With a factor of 4 and a block of 8 rows from y = 0 that
            // happens after rows 3 and 7. They are then zeroed for the next display row.
            if (j == h - 1 || row_map[y + j + 1] != row_map[y + j]) {
                const std::uint64_t row = static_cast<std::uint64_t>(d.height - 1 - row_map[y + j]) * d.width;
                std::memcpy(d.float_image + (row + first) * c, sums.data(), sizeof(float) * sums.size());
                std::fill(sums.begin(), sums.end(), 0.0f);
            }
        }
    }

    // The start is inclusive and the end exclusive. Adding factor - 1 rounds the end up: with a
    // factor of 4, x = 0 and w = 5 look up entry 8 and get 2, so the half-filled second column is
    // included.
    const int x0 = column_map[x], x1 = column_map[x + w + factor - 1];
    const int y0 = row_map[y], y1 = row_map[y + h + factor - 1];
    // The rectangle is flipped for the buffer and left as it is for the window. For a height of
    // 750, display rows 0 to 2 become buffer rows 748 to 750.
    d.remap(x0, d.height - y1, x1, d.height - y0);
    show_display_rect(x0, y0, x1 - x0, y1 - y0);
}

// Paints a whole block with its first sample as a quick preview. When down-sampled it remembers
// that sample, so that draw_block() can later take it out again.
void orvOutput_qt::put_coarse_block(orvImage_block* block)
{
    if (!block_fits(block))
        return;
    orvQt_buffer& d = *display;
    const int c = d.c;
    const int sample_stride = block->stride > 0 ? block->stride : stride;
    const int x = block->x, y = block->y, w = block->w, h = block->h;
    float sample[4];
    read_sample(block->samples, sample_stride, sample);

    if (!down_sampled) {
        // At full size only the bytes are written. The float image needs no preview, because the
        // final block overwrites both.
        std::uint8_t rgb[3];
        d.convert(sample, channel_count, rgb);
        for (int r = 0; r < h; ++r) {
            std::uint8_t* row = d.byte_image + (static_cast<std::uint64_t>(d.height - 1 - (y + r)) * d.width + x) * 3;
            for (int i = 0; i < w; ++i)
                std::memcpy(row + i * 3, rgb, 3);
        }
        show_display_rect(x, y, w, h);
        return;
    }

    const long long cell_at = static_cast<long long>(block->preview_cell) * stride;
    // Stored per cell and overwritten by a later coarse block of the same cell. The bound keeps an
    // unexpected cell number from writing outside the memory.
    if (coarse_memory && block->preview_cell >= 0 && cell_at + std::min(c, stride) <= coarse_floats)
        for (int k = 0; k < std::min(c, stride); ++k)
            coarse_memory[cell_at + k] = sample[k];
    for (int j = 0; j < h; ++j) {
        const std::uint64_t row = static_cast<std::uint64_t>(d.height - 1 - row_map[y + j]) * d.width;
        for (int i = 0; i < w; ++i) {
            float* pixel = d.float_image + (row + column_map[x + i]) * c;
            // The sample is added once per source pixel, so a block that covers a display pixel
            // only in part gives it just that part. With a factor of 4, a 4 x 4 block adds the
            // full sample and a 2 x 4 block half of it.
            for (int k = 0; k < c; ++k)
                pixel[k] += sample[k] * weight;
        }
    }
    const int x0 = column_map[x], x1 = column_map[x + w + factor - 1];
    const int y0 = row_map[y], y1 = row_map[y + h + factor - 1];
    d.remap(x0, d.height - y1, x1, d.height - y0);
    show_display_rect(x0, y0, x1 - x0, y1 - y0);
}

// Returns 1 when there is something to report and 0 otherwise; the event may be null when only the
// answer matters. A stop is remembered, so once seen the window is no longer polled and each later
// call reports it again.
int orvOutput_qt::check_input(orvOutput_event* event)
{
    if (!stopped) {
        if (!display)
            return 0;
        int save = 0;
        const int lost = display->handle.poll(&stopped, &save);
        // A stop takes precedence over a lost window when one poll brings both.
        if (!stopped) {
            if (!lost)
                return 0;
            // Nobody is left to look at the image: a wait for the window ends, the render goes on.
            if (event) {
                event->type = orvQt_event_window_lost;
                event->value = 0;
            }
            return 1;
        }
        if (event) {
            // The wish to save is passed on only in the call that first sees the stop; later calls
            // report a plain stop.
            event->type = save ? ORV_EVENT_SAVE_AND_STOP : ORV_EVENT_STOP;
            event->value = 0;
        }
        return 1;
    }
    if (event) {
        event->type = ORV_EVENT_STOP;
        event->value = 0;
    }
    return 1;
}

void orvOutput_qt::close(orvScene* scene)
{
    // Between the frames of an animation the window stays open for the next open(). It closes
    // outside animation mode, at the animation's end, or after a stop.
    const bool close_window = !parameters.animation_mode || parameters.animation_end;
    const bool has_stopped = stopped || orv_stop_requested(scene) != 0;
    if (is_open) {
        free_maps();
        if ((close_window || has_stopped) && display) {
            display->handle.close_window();
            display->release();
            orv_free(display);
        }
        // Dropped even when the record was not freed: in that case the repository still holds it
        // for the next frame.
        display = nullptr;
        is_open = 0;
    }
    // Matches the cases in which an animation's record is freed above. The stored pointer has to
    // go too, or the next open() would take up freed memory.
    if (parameters.animation_mode && (parameters.animation_end || has_stopped)) {
        char key[64];
        repositoryKey(channel_offset, channel_count, key, sizeof key);
        if (orvRepository* repository = orv_repository_open(scene, key)) {
            orv_repository_set_pointer(repository, nullptr);
            orv_repository_close(repository);
        }
    }
}

int outqt_installer::object_size()
{
    return static_cast<int>(sizeof(orvOutput_qt));
}

// Builds the driver in memory supplied by the caller, which must provide at least object_size()
// bytes. Null memory gives null.
void* outqt_installer::construct_object(void*, void* memory)
{
    return memory ? new (memory) orvOutput_qt : nullptr;
}

// Nothing is left to do, as the constructor has already run in construct_object().
void* outqt_installer::initialize_object(void*, void* object)
{
    return object;
}

const orvInstaller_parameter* outqt_installer::parameter_table()
{
    return parameterTable;
}

int outqt_installer::parameter_count()
{
    // The entries of parameterTable without its end marker.
    return 8;
}

// Makes sure a Qt application exists, which widgets need before they can be created. One made by
// the host program is used as it is, and repeated calls do not make another. The one created here
// is kept for the rest of the process.
bool orvQt_create_application()
{
    // Qt keeps argc and argv for the life of the application.
    static int argc = 1;
    static char name[] = "orvoutput_qt.so";
    static char* argv[] = {name, nullptr};
    static QApplication* application = nullptr;
    if (!application && !QCoreApplication::instance())
        application = new QApplication(argc, argv);
    return true;
}
