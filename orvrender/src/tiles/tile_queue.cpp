// The tile queue: orv_image_tiles_init/_get/_put/_collect/_exit and orv_info code 514.
#include "tiles/tile_queue.h"

#include "output/output_stage.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/image.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/output.h>
#include <orv/thread.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace {

// Splits the render region into tiles, hands them to render threads and passes the results to a
// collector. One atomic counter gives out the requests; with preview on, its first half asks for a
// sample per tile and its second half for the full tiles. Delivered pointers enter a ring with one
// slot per request, which the collector empties in order into the output stage. Init must come
// before get, put and collect. Preview records belong to the queue, while finished tiles arrive as
// separate allocations that are freed here.
constexpr int DEFAULT_TILE = 64;

// The pointer is borrowed from the scene, so exit or a new init must not run while another thread
// is still inside get, put or collect.
orvTile_queue* queueOf(orvScene* scene) { return scene ? scene->tile_queue.get() : nullptr; }

int floatsPerPixel(const orvOptions& o)
{
    if (o.floats_per_pixel > 0) return o.floats_per_pixel;
    if (o.channel_count > 0) return o.channel_count;
    return 3;
}

// Tells a preview answer from a finished element by address alone. Ownership hangs on this: a
// record lies inside the shared block and must never be freed by itself. With 64-byte records,
// offset 128 is record 2 and offset 130 is none.
bool isRecord(const orvTile_queue* q, const orvImage_tile* tile)
{
    const auto* p = reinterpret_cast<const unsigned char*>(tile);
    return q->records && p >= q->records && p < q->records + std::size_t(q->count) * q->record_size &&
           (p - q->records) % q->record_size == 0;
}

void wakeCollector(orvTile_queue* q)
{
    // The ring changes outside this mutex. Taking it before notifying keeps the wake-up from
    // falling between the collector's test of its condition and its going to sleep.
    std::lock_guard<std::mutex> lock(q->wake_mutex);
    q->wake.notify_all();
}

// Where the tile's preview sample lives in the outputs' coarse memory: the preview cell
// under the tile's corner, in rows of cell_columns (the layout the drivers size for).
int previewCell(const orvTile_queue* q, const orvImage_tile* t)
{
    if (!q->preview) return -1;  // no coarse block came before: nothing to take back
    if (q->cell_size <= 0) return t->id;
    // With 8-pixel cells and 82 columns, a tile at (64, 16) gives 2 * 82 + 8 = 172.
    return (t->y / q->cell_size) * q->cell_columns + t->x / q->cell_size;
}

}  // namespace

orvTile_queue::~orvTile_queue()
{
    // Elements put after the collector left (a stop) are still ours; those it read it freed.
    const int written = std::min(ring_write.load(), total);
    for (int i = ring_read; i < written; ++i) {
        orvImage_tile* t = ring[i].load(std::memory_order_acquire);
        // Preview records go with the block released below; only separately allocated elements are
        // freed one by one.
        if (t && !isRecord(this, t)) orv_free(t);
    }
    orv_free_aligned(records);
}

bool orv_tiles_size(orvScene* scene, int* width, int* height)
{
    if (!scene || !width || !height) return false;
    // Once a queue exists its own size is the answer, since init may have cut it to the caller's
    // limits.
    if (orvTile_queue* q = queueOf(scene)) {
        *width = q->tile_w;
        *height = q->tile_h;
        return true;
    }
    const int block = scene->options.block_size > 0 ? scene->options.block_size : DEFAULT_TILE;
    *width = *height = block;
    return true;
}

// The queue is built aside and enters the scene only when complete, so a failed init leaves the
// scene with no queue, not with the earlier one.
int orv_image_tiles_init(orvScene* scene, int preview, bool, int max_width, int max_height)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    try {
        // The old queue has to go first, or orv_tiles_size below would return its tile size
        // instead of the one in the options.
        orv_image_tiles_exit(scene);
        const orvOptions& o = scene->options;
        if (o.width <= 0 || o.height <= 0) {
            orv_error("Cannot make image tiles for a %d x %d image\n", o.width, o.height);
            return ORV_ERR_ARGUMENT;
        }
        auto q = std::make_shared<orvTile_queue>();
        q->width = o.width;
        q->height = o.height;
        q->x0 = 0;
        q->y0 = 0;
        q->x1 = o.width;
        q->y1 = o.height;
        const int* r = o.region;
        // The third and fourth values are exclusive ends. A region with a negative start or no
        // extent is ignored and the whole image is rendered.
        if (r[0] >= 0 && r[1] >= 0 && r[2] > r[0] && r[3] > r[1]) {
            q->x0 = std::min(r[0], o.width);
            q->y0 = std::min(r[1], o.height);
            q->x1 = std::min(r[2], o.width);
            q->y1 = std::min(r[3], o.height);
            // A region wholly outside collapses when clamped: x from 700 to 800 in a 640-wide
            // image becomes 640 to 640.
            if (q->x1 <= q->x0 || q->y1 <= q->y0) {
                orv_error("The render region lies outside the %d x %d image\n", o.width, o.height);
                return ORV_ERR_ARGUMENT;
            }
        }
        orv_tiles_size(scene, &q->tile_w, &q->tile_h);
        // Never larger than the caller sized its buffers for.
        if (max_width > 0 && q->tile_w > max_width) q->tile_w = max_width;
        if (max_height > 0 && q->tile_h > max_height) q->tile_h = max_height;
        // Rounds up so a partial tile covers the remainder: 100 pixels with 64-pixel tiles give
        // (100 + 63) / 64 = 2 columns, the last 36 wide.
        q->cols = (q->x1 - q->x0 + q->tile_w - 1) / q->tile_w;
        q->rows = (q->y1 - q->y0 + q->tile_h - 1) / q->tile_h;
        // The product is formed in 64 bits so the limit is tested before narrowing; the limit also
        // keeps the doubled total within int.
        const long long count = static_cast<long long>(q->cols) * q->rows;
        if (count > (1 << 26)) {
            orv_error("Too many image tiles (%lld)\n", count);
            return ORV_ERR_ARGUMENT;
        }
        q->count = static_cast<int>(count);
        q->floats = floatsPerPixel(o);
        q->preview = preview != 0;
        q->total = q->preview ? 2 * q->count : q->count;
        q->cell_size = o.preview_cell_size > 0 ? o.preview_cell_size : 0;
        q->cell_columns = q->cell_size > 0 ? o.width / q->cell_size + 2 : 0;

        // A record holds the header and one sample, rounded to keep records 16-byte aligned.
        q->record_size = (sizeof(orvImage_tile) + sizeof(float) * q->floats + 15) & ~std::size_t(15);
        q->records = static_cast<unsigned char*>(
            orv_malloc2_aligned(std::uint64_t(q->record_size) * q->count, 64));
        if (!q->records) {
            orv_critical("Out of memory allocating image tiles\n");
            return ORV_ERR_MEMORY;
        }
        std::memset(q->records, 0, q->record_size * q->count);
        for (int i = 0; i < q->count; ++i) {
            orvImage_tile* t = q->record(i);
            t->id = i;
            t->state = ORV_TILE_FINISHED;
            t->thread = -1;
            // Ids run row by row: with 2 columns, id 3 is column 1 of row 1.
            t->x = q->x0 + (i % q->cols) * q->tile_w;
            t->y = q->y0 + (i / q->cols) * q->tile_h;
            t->w = std::min(q->tile_w, q->x1 - t->x);
            t->h = std::min(q->tile_h, q->y1 - t->y);
        }
        const std::size_t tiles = static_cast<unsigned>(q->count) & 0x3ffffffu;  // ≤ 2^26, checked above
        const std::size_t slots = q->preview ? 2 * tiles : tiles;
        q->preview_done.reset(new std::atomic<unsigned char>[tiles]);
        q->finished.reset(new std::atomic<unsigned char>[tiles]);
        q->ring.reset(new std::atomic<orvImage_tile*>[slots]);
        for (int i = 0; i < q->count; ++i) {
            q->preview_done[i].store(0, std::memory_order_relaxed);
            q->finished[i].store(0, std::memory_order_relaxed);
        }
        // Null marks a slot whose tile has not arrived. Relaxed stores are enough because no other
        // thread can reach the queue until the scene receives it.
        for (int i = 0; i < q->total; ++i) q->ring[i].store(nullptr, std::memory_order_relaxed);
        scene->tile_queue = std::move(q);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory allocating image tiles\n");
        return ORV_ERR_MEMORY;
    } catch (...) {
        orv_critical("Cannot make image tiles\n");
        return ORV_ERR_FAILED;
    }
}

// Returns null when there is no queue, a stop is requested or every request is handed out; the
// caller cannot tell these apart.
orvImage_tile* orv_image_tiles_get(orvScene* scene)
{
    orvTile_queue* q = queueOf(scene);
    if (!q || orv_stop_requested(scene)) return nullptr;
    if (q->next.load(std::memory_order_relaxed) >= q->total) return nullptr;  // keeps the counter small
    // The atomic increment gives each caller its own index, so no request goes out twice.
    const int i = q->next.fetch_add(1, std::memory_order_acq_rel);
    if (i >= q->total) return nullptr;
    if (q->preview && i < q->count) {
        orvImage_tile* t = q->record(i);
        t->state = ORV_TILE_PREVIEW_REQUESTED;
        return t;
    }
    // With preview on and 4 tiles, indices 0 to 3 are preview requests and 4 to 7 become full
    // tiles 0 to 3.
    const int id = q->preview ? i - q->count : i;
    if (q->preview) {
        // The block starts from the tile's preview sample: wait for it. Its request was
        // handed out before this one, so it is being rendered right now.
        int spins = 0;
        // The acquire pairs with the exchange in put, making the sample in the record visible
        // here. A thread must put its own preview before asking again, or it could wait for itself
        // until a stop.
        while (!q->preview_done[id].load(std::memory_order_acquire)) {
            if (orv_stop_requested(scene)) return nullptr;
            if (++spins < 1000) std::this_thread::yield();
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    orvImage_tile* t = q->record(id);
    // Here the record only describes the work. The pixels must come back in a separate element, as
    // put refuses this record.
    t->state = ORV_TILE_FINISHED;
    return t;
}

int orv_image_tiles_put(orvScene* scene, orvImage_tile* tile)
{
    orvTile_queue* q = queueOf(scene);
    // Without a queue the tile is not taken over, so it stays with the caller.
    if (!q || !tile) return ORV_ERR_ARGUMENT;
    if (isRecord(q, tile)) {
        // An answered preview request: the sample sits in the record itself.
        if (!q->preview || q->preview_done[tile->id].exchange(1, std::memory_order_acq_rel)) {
            orv_warning("Tile %d: preview sample handed back twice\n", tile->id);
            return ORV_ERR_STATE;
        }
        tile->state = ORV_TILE_PREVIEW_DELIVERED;
    } else {
        // A finished element becomes ours whatever happens to it.
        const int id = tile->id;
        if (id < 0 || id >= q->count) {
            orv_error("Image tile %d does not exist\n", id);
            orv_free(tile);
            return ORV_ERR_ARGUMENT;
        }
        const orvImage_tile* r = q->record(id);
        // Position and size must match the record, because the collector builds the output block
        // from the element's own fields.
        if (tile->x != r->x || tile->y != r->y || tile->w != r->w || tile->h != r->h) {
            orv_error("Image tile %d comes back as %d x %d at (%d,%d), not as handed out\n", id, tile->w,
                      tile->h, tile->x, tile->y);
            orv_free(tile);
            return ORV_ERR_ARGUMENT;
        }
        // If two threads deliver the same id, only the first sees 0. This keeps the collector's
        // count of finished tiles exact.
        if (q->finished[id].exchange(1, std::memory_order_acq_rel)) {
            orv_warning("Image tile %d delivered twice\n", id);
            orv_free(tile);
            return ORV_ERR_STATE;
        }
    }
    // The slot is reserved before it is filled, so the collector can find ring_write advanced and
    // the slot still null; it then looks again. The release store below makes the pixels visible
    // along with the pointer.
    const int slot = q->ring_write.fetch_add(1, std::memory_order_acq_rel);
    // Every tile passes the two once-only gates above, so slot < total.
    q->ring[slot].store(tile, std::memory_order_release);
    wakeCollector(q);
    return ORV_OK;
}

// Runs until every finished tile has been passed on; previews are forwarded but not counted. Only
// one thread may collect, since ring_read and collected are advanced without a lock.
int orv_image_tiles_collect(orvScene* scene)
{
    orvTile_queue* q = queueOf(scene);
    if (!q) return ORV_ERR_STATE;
    try {
        double last_poll = 0.0;
        while (q->collected < q->count) {
            orvImage_tile* t = q->ring_read < q->total ? q->ring[q->ring_read].load(std::memory_order_acquire)
                                                       : nullptr;
            if (t) {
                ++q->ring_read;
                orvImage_block block{t->x, t->y, t->w, t->h, q->floats, previewCell(q, t), t->pixels()};
                if (isRecord(q, t)) {
                    orv_output_put_coarse_block(scene, &block);
                } else {
                    orv_output_put_block(scene, &block);
                    // The block points into this element's pixels, so freeing must wait until the
                    // output call has returned.
                    orv_free(t);
                    ++q->collected;
                    orv_progress_set(scene, static_cast<float>(q->collected) / q->count);
                }
                continue;
            }
            // Tested only when the next slot is empty, so tiles already waiting there are still
            // output after a stop.
            if (orv_stop_requested(scene)) break;
            // Keep the displays answering while we wait; a stop from them ends the frame.
            const double now = orv_get_time();
            if (now - last_poll >= 0.1) {
                last_poll = now;
                orvOutput_event event{ORV_EVENT_NONE, 0};
                if (orv_output_check_input(scene, &event) &&
                    (event.type == ORV_EVENT_STOP || event.type == ORV_EVENT_SAVE_AND_STOP)) {
                    if (event.type == ORV_EVENT_SAVE_AND_STOP) orv_save_request(scene);
                    orv_stop_request(scene);
                    break;
                }
            }
            // Every tile handed out and no render thread left: what is missing never comes.
            if (q->next.load(std::memory_order_acquire) >= q->total) {
                bool threads_left;
                {
                    // The inner scope releases the scene's mutex before the warning or the wait
                    // below.
                    std::lock_guard<std::mutex> lock(scene->mutex);
                    threads_left = !scene->threads.empty();
                }
                // ring_write is read after the thread check on purpose: in the other order, a last
                // thread could deliver and leave in between, and its tile would be reported
                // missing.
                if (!threads_left && q->ring_read >= q->ring_write.load(std::memory_order_acquire)) {
                    orv_warning("%d of %d image tiles were never delivered\n", q->count - q->collected,
                                q->count);
                    break;
                }
            }
            std::unique_lock<std::mutex> lock(q->wake_mutex);
            // The timeout matters because display input and the departure of render threads are
            // not part of the condition; waking every 20 ms gets them checked again.
            q->wake.wait_for(lock, std::chrono::milliseconds(20), [&] {
                return q->ring_read < q->ring_write.load(std::memory_order_acquire) ||
                       orv_stop_requested(scene);
            });
        }
        // A stop that comes after the last tile still counts as success.
        return q->collected == q->count ? ORV_OK : ORV_ERR_STATE;
    } catch (...) {
        orv_critical("Collecting image tiles failed\n");
        return ORV_ERR_FAILED;
    }
}

int orv_image_tiles_exit(orvScene* scene)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    // Dropping the scene's reference lets the destructor free elements never collected. Having no
    // queue is fine, which init relies on.
    scene->tile_queue.reset();
    return ORV_OK;
}
