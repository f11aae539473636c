// Engine-private parts of the scene text: the two builder forms and value formatting.
#pragma once

#include "orv/orvrender.h"

#include <string>

// True when builder is the live form, which takes over array buffers.
bool orv_builder_takes_arrays(orvScene_api* builder);
