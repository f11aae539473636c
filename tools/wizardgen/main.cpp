// Draws the wizards' pictures at build time: the heading picture, the five animated previews
// of the turntable wizard's types and the seven of the animation wizard's kinds (a shaded cube
// that moves, or is seen from a camera that moves, as that kind's frames move). Nothing is
// downloaded; the pictures are plain drawings.
//
//   prismel_wizardgen <output folder>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {
struct Vec
{
    double x, y, z;
};

Vec rotateY(Vec v, double a)
{
    return {v.x * std::cos(a) + v.z * std::sin(a), v.y, -v.x * std::sin(a) + v.z * std::cos(a)};
}

Vec rotateX(Vec v, double a)
{
    return {v.x, v.y * std::cos(a) - v.z * std::sin(a), v.y * std::sin(a) + v.z * std::cos(a)};
}

// A unit cube turned by azimuth (about the vertical) then elevation (about the horizontal),
// drawn with its visible faces lit from the upper left, on a transparent background; zoom
// scales it and shift moves it (in cube units) across the picture.
QImage drawCube(int size, double azimuth, double elevation, double zoom = 1.0, double shiftX = 0.0,
                double shiftY = 0.0)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const std::array<Vec, 8> corners = {{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}}};
    struct Face
    {
        int v[4];
        QColor colour;
    };
    const Face faces[6] = {{{0, 1, 2, 3}, QColor(78, 126, 196)},  {{5, 4, 7, 6}, QColor(78, 126, 196)},
                           {{4, 0, 3, 7}, QColor(196, 124, 64)},  {{1, 5, 6, 2}, QColor(196, 124, 64)},
                           {{3, 2, 6, 7}, QColor(210, 210, 214)}, {{4, 5, 1, 0}, QColor(210, 210, 214)}};
    std::array<Vec, 8> turned;
    for (int i = 0; i < 8; ++i)
        turned[i] = rotateX(rotateY(corners[i], azimuth), elevation);

    const Vec light{-0.4, 0.7, 0.6};
    const double lightLength = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
    const double scale = size * 0.22 * zoom;
    const double centre = size * 0.5;
    for (Vec &v : turned) {
        v.x += shiftX / zoom;
        v.y += shiftY / zoom;
    }
    struct Drawn
    {
        double depth;
        QPolygonF polygon;
        QColor colour;
    };
    std::vector<Drawn> visible;
    for (const Face &f : faces) {
        const Vec &a = turned[f.v[0]], &b = turned[f.v[1]], &c = turned[f.v[2]];
        const Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
        const Vec n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        if (n.z <= 0.0) // facing away from the viewer, who looks down -z
            continue;
        const double nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const double lambert = std::max(0.0, (n.x * light.x + n.y * light.y + n.z * light.z) / (nl * lightLength));
        const double shade = 0.35 + 0.65 * lambert;
        QPolygonF polygon;
        double depth = 0.0;
        for (int k : f.v) {
            polygon << QPointF(centre + turned[k].x * scale, centre - turned[k].y * scale);
            depth += turned[k].z;
        }
        const QColor c0 = f.colour;
        visible.push_back({depth, polygon,
                           QColor(int(c0.red() * shade), int(c0.green() * shade), int(c0.blue() * shade))});
    }
    std::sort(visible.begin(), visible.end(), [](const Drawn &l, const Drawn &r) { return l.depth < r.depth; });
    p.setPen(QPen(QColor(30, 30, 34), 1.5));
    for (const Drawn &d : visible) {
        p.setBrush(d.colour);
        p.drawPolygon(d.polygon);
    }
    return image;
}

// The heading picture: a small cube inside a circular arrow.
QImage drawHeading()
{
    QImage image = drawCube(64, 0.6, 0.45);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(130, 167, 212), 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(4, 4, 56, 56), 30 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(57, 20);
    head.lineTo(62, 31);
    head.lineTo(50, 28);
    head.closeSubpath();
    p.fillPath(head, QColor(130, 167, 212));
    return image;
}

bool save(const QImage &image, const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "prismel_wizardgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: prismel_wizardgen <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const double pi = 3.14159265358979323846;
    const int size = 128;
    if (!save(drawHeading(), out.filePath(QStringLiteral("wizard/wizard.png"))))
        return 1;
    for (int i = 0; i < 20; ++i) {
        const double t = i / 20.0;      // one period over the 20 pictures
        const double turn = 2.0 * pi * t;
        const double swing = std::sin(turn);
        struct
        {
            QString path;
            double azimuth, elevation;
        } frames[5] = {
            // Turntable: the camera circles at one height.
            {QStringLiteral("wizard/turntable/turntable_%1.png").arg(i, 5, 10, QLatin1Char('0')), turn, 0.35},
            // Spherical: it circles and sweeps from below to above.
            {QStringLiteral("vr/full/Wizard Cube.%1.png").arg(i), turn, 1.2 * swing},
            // Hemispherical: it circles and sweeps over the upper half only.
            {QStringLiteral("vr/hemi/Wizard Cube.%1.png").arg(i), turn, 0.7 + 0.6 * swing},
            // Tumble: the object rolls over about the horizontal axis.
            {QStringLiteral("vr/tumble/Wizard Cube.%1.png").arg(i), 0.6, turn},
            // Custom: a part of the circle at a chosen height.
            {QStringLiteral("vr/custom/Wizard Cube.%1.png").arg(i), 0.6 * swing, 0.3 + 0.3 * std::cos(turn)},
        };
        for (const auto &f : frames)
            if (!save(drawCube(size, f.azimuth, f.elevation), out.filePath(f.path)))
                return 1;

        // The animation wizard's kinds. Looping kinds go once round over the 20 pictures; the
        // others play forward and back, so they run from one end to the other.
        const double along = i / 19.0;
        const QString number = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        struct
        {
            QString path;
            double azimuth, elevation, zoom, shiftX, shiftY;
        } animation[6] = {
            // Model translation: the cube slides from left to right.
            {QStringLiteral("wizard/translate/translate_%1.png").arg(number), 0.6, 0.35, 0.8, -1.2 + 2.4 * along, 0},
            // Model rotation: it turns half way round about its vertical axis.
            {QStringLiteral("wizard/rotate/rotate_%1.png").arg(number), 0.6 + pi * along, 0.35, 1.0, 0, 0},
            // Orbit: the camera circles the cube, seen from higher up than a turntable.
            {QStringLiteral("wizard/orbit/orbit_%1.png").arg(number), -turn, 0.7, 1.0, 0, 0},
            // Zoom: the camera moves towards the cube.
            {QStringLiteral("wizard/zoom/zoom_%1.png").arg(number), 0.6, 0.35, 0.6 + 0.8 * along, 0, 0},
            // Inclination: the camera rises from level to above the cube.
            {QStringLiteral("wizard/inclination/inclination_%1.png").arg(number), 0.6, -0.1 + 1.3 * along, 1.0, 0, 0},
            // Camera translation: the camera moves sideways, so the cube crosses the other way.
            {QStringLiteral("wizard/cam_translate/cam_translate_%1.png").arg(number), 0.6, 0.35, 0.8,
             1.2 - 2.4 * along, 0.4 - 0.8 * along},
        };
        for (const auto &a : animation)
            if (!save(drawCube(size, a.azimuth, a.elevation, a.zoom, a.shiftX, a.shiftY), out.filePath(a.path)))
                return 1;
    }
    return 0;
}
