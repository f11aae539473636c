// Safe replacement of user files for the program's Qt code (see the header).
#include "libs/utility/PReplaceFile.h"

#include <QFile>

#include <orv/codes.h>
#include <orv/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
QString systemReason(int code)
{
    // Code 0 would read as success in a failure message, so it is reported as an input/output
    // error.
    return QString::fromLocal8Bit(std::strerror(code ? code : EIO));
}
} // namespace

PReplaceFile::PReplaceFile(const QString &target) : target(target) {}

PReplaceFile::~PReplaceFile()
{
    cancelWriting();
}

bool PReplaceFile::open()
{
    // Opening again drops a replacement still in progress, so the object holds at most one.
    cancelWriting();
    replace = orv_replace_begin(QFile::encodeName(target).constData());
    if (!replace)
        error = systemReason(errno);
    return replace != nullptr;
}

bool PReplaceFile::write(const char *data, qint64 size)
{
    if (!replace || size < 0)
        return false;
    // An empty write succeeds without touching the stream.
    if (size > 0 && std::fwrite(data, 1, std::size_t(size), orv_replace_stream(replace)) != std::size_t(size)) {
        error = systemReason(orv_replace_error(replace));
        // The failure is marked on the replacement, which stays held until commit() or
        // cancelWriting() ends it.
        orv_replace_fail(replace, nullptr);
        return false;
    }
    return true;
}

bool PReplaceFile::commit()
{
    if (!replace)
        return false;
    orvFile_replace *r = replace;
    // Cleared before the commit, whatever its result, so the destructor does not abandon a handle
    // that the commit has already taken.
    replace = nullptr;
    if (orv_replace_commit(r) == ORV_OK)
        return true;
    error = systemReason(errno);
    return false;
}

void PReplaceFile::cancelWriting()
{
    orv_replace_abandon(replace);
    replace = nullptr;
}
