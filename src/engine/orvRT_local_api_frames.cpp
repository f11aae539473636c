// Frame reads of the local render API: the newest finished frame of the real-time frame
// buffer as bytes or floats, and the size of the one handed out last. A frame handed out stays valid
// until the next read of the same kind, however the view or the buffer is resized meanwhile.
#include "engine/orvRT_local_api.h"

#include <new>

#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_renderer.h"

namespace {

orvRT_framebuffer* frame_buffer_of(orvRT_renderer* renderer)
{
    orvRT_frame_target* target = renderer->frame_buffer;
    if (!target && renderer->sampler) target = renderer->sampler->frame;
    return dynamic_cast<orvRT_framebuffer*>(target);
}

}  // namespace

bool orvRT_local_api::fetch_frame(orvRT_frame*& record, bool consume)
{
    if (!renderer || !engine) return false;
    if (!renderer->new_frame.load(std::memory_order_acquire)) return false;
    orvRT_framebuffer* frame_buffer = frame_buffer_of(renderer);
    if (!frame_buffer) return false;
    if (!record) record = new (std::nothrow) orvRT_frame;
    if (!record || !frame_buffer->fetch_frame(record)) return false;
    if (consume) {
        renderer->new_frame.store(0, std::memory_order_release);
        renderer->frames_taken.fetch_add(1, std::memory_order_acq_rel);
    }
    return true;
}

unsigned char* orvRT_local_api::get_display_frame(bool consume)
{
    if (!fetch_frame(display_frame, consume)) return nullptr;
    last_frame = display_frame;
    return const_cast<unsigned char*>(display_frame->display);
}

float* orvRT_local_api::get_float_frame(bool consume)
{
    if (!fetch_frame(float_frame, consume)) return nullptr;
    last_frame = float_frame;
    return const_cast<float*>(float_frame->accumulation);
}

bool orvRT_local_api::get_frame_size(int* width, int* height)
{
    if (width) *width = 0;
    if (height) *height = 0;
    // The view checks the frame it just took against its own size, whichever kind it reads.
    if (!last_frame || last_frame->sequence == 0) return false;
    if (width) *width = last_frame->width;
    if (height) *height = last_frame->height * last_frame->eyes;
    return true;
}

void orvRT_local_api::free_frames()
{
    delete display_frame;
    delete float_frame;
    display_frame = float_frame = last_frame = nullptr;
}
