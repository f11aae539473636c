// The render job record: its defaults live in the declaration; construction and
// destruction are out of line so every user shares one definition of the record.
#include "engine/orvRT_render_job.h"

orvRT_render_job::orvRT_render_job() = default;
orvRT_render_job::~orvRT_render_job() = default;
