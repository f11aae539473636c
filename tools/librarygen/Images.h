// The starter library's pictures: seamless procedural textures for materials and backplates
// for the environment page. All are drawn from hashes of their coordinates, so the same
// command always writes the same images.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace librarygen {

struct Picture
{
    QString fileName; // as the library lists it, with its suffix
    QImage image;
};

// Brushed metal, carbon weave, wood, leather grain, knurl and noise; size x size pixels, each
// repeating without a seam at its edges.
std::vector<Picture> makeTextures(int size);
// Studio and outdoor backplates of width x height pixels.
std::vector<Picture> makeBackplates(int width, int height);

} // namespace librarygen
