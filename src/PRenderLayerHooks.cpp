/*
 * Hands the render layer two plain functions: display colours go through the hub's colour
 * management and message boxes through PModalDialogs. Removing the hooks sets both pointers to
 * null, so neither function is called through them afterwards.
 */
#include "PRenderLayerHooks.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "output/orvQt_buffer.h"
#include "output/orvQt_win.h"
#include "realtime/PColorManagement.h"

namespace {
void hubDisplayColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *out)
{
    // Never create the hub here: the windowless render runs without one.
    const PContext *hub = PContext::existingInstance();
    if (hub && hub->colorManagement) {
        hub->colorManagement->transformColor(r, g, b, &out[0], &out[1], &out[2]);
        return;
    }
    // Without a hub or its colour management, the colour passes unchanged.
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

int askThroughModalDialogs(QMessageBox &box)
{
    return PModalDialogs::exec(box);
}
} // namespace

void installRenderLayerHooks()
{
    orvQt_set_color_transform(&hubDisplayColor);
    orvQt_set_question(&askThroughModalDialogs);
}

void removeRenderLayerHooks()
{
    orvQt_set_color_transform(nullptr);
    orvQt_set_question(nullptr);
}
