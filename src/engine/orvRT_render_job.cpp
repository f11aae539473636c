// The render job record and the tables of its format codes. Construction, copies and
// destruction are out of line so every user shares one definition of the record.
#include "engine/orvRT_render_job.h"

orvRT_render_job::orvRT_render_job() = default;
orvRT_render_job::orvRT_render_job(const orvRT_render_job&) = default;
orvRT_render_job& orvRT_render_job::operator=(const orvRT_render_job&) = default;
orvRT_render_job::~orvRT_render_job() = default;

const char* imageFormatText(std::int32_t format)
{
    switch (format) {
    case Tiff: return "TIFF";
    case Exr: return "EXR";
    case Tiff32: return "TIFF 32 BIT";
    case Png: return "PNG";
    default: return "JPEG";
    }
}

const char* imageFormatExtension(std::int32_t format)
{
    switch (format) {
    case Tiff:
    case Tiff32: return ".tif";
    case Exr: return ".exr";
    case Png: return ".png";
    default: return ".jpg";
    }
}

bool imageFormatIsFloat(std::int32_t format)
{
    return format == Exr || format == Tiff32;
}

const char* videoFormatText(std::int32_t format)
{
    switch (format) {
    case AviUncompressed: return "AVI (uncompressed)";
    case Mp4: return "Quicktime (MPEG4)";
    case Mov: return "Quicktime";
    case Flv: return "Flash Video";
    default: return "AVI (MPEG4)";
    }
}

const char* videoFormatExtension(std::int32_t format)
{
    switch (format) {
    case Mp4: return ".mp4";
    case Mov: return ".mov";
    case Flv: return ".flv";
    default: return ".avi";
    }
}
