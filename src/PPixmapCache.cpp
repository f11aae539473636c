#include "PPixmapCache.h"

PPixmapCache::PPixmapCache() : cache(50) {}
