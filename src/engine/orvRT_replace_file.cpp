// Safe replacement of user files (see the header).
#include "engine/orvRT_replace_file.h"

#include <orv/codes.h>

orvRT_replace_file::~orvRT_replace_file() { abandon(); }

FILE* orvRT_replace_file::open(const char* target)
{
    abandon();
    replace = orv_replace_begin(target);
    return orv_replace_stream(replace);
}

bool orvRT_replace_file::commit()
{
    if (!replace) return false;
    orvFile_replace* r = replace;
    // Cleared before the commit call, so whether it succeeds or fails, the destructor's abandon
    // cannot touch the finished handle again.
    replace = nullptr;
    return orv_replace_commit(r) == ORV_OK;
}

bool orvRT_replace_file::commit(bool content_ok)
{
    if (!content_ok) orv_replace_fail(replace, nullptr);
    // commit() stands first so that it runs, and ends the replacement, even when content_ok is
    // false.
    return commit() && content_ok;
}

void orvRT_replace_file::abandon()
{
    orv_replace_abandon(replace);
    replace = nullptr;
}
