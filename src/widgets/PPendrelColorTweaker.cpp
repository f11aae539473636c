/*
 * Shifts a paint's colour at three viewing geometries by L*a*b* offsets. X, Y and Z each follow a
 * curve a exp(-b x) + c, whose coefficients live in three shared parameter entries. The
 * constructor saves the coefficients and the colours they give; each change of an offset turns the
 * shifted colours back into XYZ, refits the three curves and writes the entries at once. Accepting
 * therefore only announces what is already written, while rejecting writes the saved coefficients
 * back.
 */
#include "PPendrelColorTweaker.h"

#include "engine/orvRT_param_tree.h"
#include "widgets/PLeastSquares.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>

namespace {
// The CIE L*a*b* split between cube root and straight line; the two pieces meet at about f =
// 0.2069.
constexpr double threshold = 0.008856, slope = 7.787, offset = 16.0 / 116.0;

double labF(double t)
{
    return t > threshold ? std::cbrt(t) : slope * t + offset;
}

// The inverse of labF, branch for branch, so that unchanged offsets give the colours back.
double labFInverse(double f)
{
    const double cube = f * f * f;
    // Tests the cube because the threshold is in units of t, not f: f = 0.2 cubes to 0.008, so the
    // line applies and gives about 0.00797.
    return cube > threshold ? cube : (f - offset) / slope;
}

double curve(const double *abc, double x)
{
    return abc[0] * std::exp(-abc[1] * x) + abc[2];
}

bool finiteAsFloats(const double *abc)
{
    // Checked after narrowing, as the entries store floats: 1e39 is finite as a double but not as
    // a float.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(float(abc[i])))
            return false;
    return true;
}
}

PPendrelColorTweaker::PPendrelColorTweaker(orvRT_param_entry *a, orvRT_param_entry *b, orvRT_param_entry *c,
                                           QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), entryA(a), entryB(b), entryC(c)
{
    setWindowTitle(tr("Pendrel Color Tweaker"));
    orvRT_param_entry *entries[3] = {entryA, entryB, entryC};
    // Each entry holds one coefficient for X, Y and Z, while start is indexed by component first,
    // so that start[k] is a ready a, b, c triple for curve().
    for (int which = 0; which < 3; ++which)
        for (int k = 0; k < 3; ++k)
            start[k][which] = entries[which] ? double(entries[which]->as<float>()[k]) : 0.0;
    // Gives a component whose first fit fails valid coefficients to fall back on.
    std::copy(&start[0][0], &start[0][0] + 9, &current[0][0]);
    for (int g = 0; g < 3; ++g) {
        // Computed once from the opening curves; all offsets are measured from these colours, so
        // edits do not pile up.
        for (int k = 0; k < 3; ++k)
            reference[g][k] = curve(start[k], geometryX[g]);
        xyzToLab(reference[g], referenceL[g]);
    }

    auto *layout = new QVBoxLayout(this);
    const QString names[3] = {tr("Near Spec"), tr("Face"), tr("Flop")};
    const char *rows[3] = {"Delta L*", "Delta a*", "Delta b*"};
    for (int g = 0; g < 3; ++g) {
        layout->addWidget(new QLabel(names[g]));
        auto *grid = new QGridLayout;
        for (int i = 0; i < 3; ++i) {
            auto *box = new QDoubleSpinBox;
            box->setRange(-10.0, 10.0);
            box->setValue(0.0);
            box->setSingleStep(0.1);
            // Typing then reports a value only when it is finished, which spares a refit per
            // digit.
            box->setKeyboardTracking(false);
            box->setEnabled(complete());
            // valueUpdated() reads all nine boxes, so none may fire it before the loops are done.
            connect(box, &QDoubleSpinBox::valueChanged, this, &PPendrelColorTweaker::valueUpdated);
            grid->addWidget(new QLabel(QString::fromLatin1(rows[i])), i, 0);
            grid->addWidget(box, i, 1);
            offsets[g][i] = box;
        }
        layout->addLayout(grid);
    }
    if (!complete())
        layout->addWidget(new QLabel(tr("This paint lacks its colour curves.")));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    connect(buttons, &QDialogButtonBox::accepted, this, &PPendrelColorTweaker::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PPendrelColorTweaker::reject);
    layout->addWidget(buttons);
}

void PPendrelColorTweaker::centerWindowOn(QWidget *window, QWidget *anchor)
{
    if (!window || !anchor)
        return;
    const QRect r = anchor->rect();
    // In screen coordinates, which move() expects for a top-level window.
    const QPoint centre = anchor->mapToGlobal(QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2));
    window->move(centre.x() - window->width() / 2, centre.y() - window->height() / 2);
}

void PPendrelColorTweaker::xyzToLab(const double *xyz, double *lab)
{
    // White itself gives 1 for all three, hence L* = 100 and a* = b* = 0.
    const double fx = labF(xyz[0] / whiteX), fy = labF(xyz[1] / whiteY), fz = labF(xyz[2] / whiteZ);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void PPendrelColorTweaker::labToXyz(const double *lab, double *xyz)
{
    // L* depends on Y alone, so fy comes first and the other two are found relative to it.
    const double fy = (lab[0] + 16.0) / 116.0;
    xyz[0] = labFInverse(fy + lab[1] / 500.0) * whiteX;
    xyz[1] = labFInverse(fy) * whiteY;
    xyz[2] = labFInverse(fy - lab[2] / 200.0) * whiteZ;
}

void PPendrelColorTweaker::valueUpdated(double)
{
    if (!complete())
        return;
    double target[3][3]; // [geometry][X, Y, Z]
    for (int g = 0; g < 3; ++g) {
        double lab[3];
        for (int i = 0; i < 3; ++i)
            lab[i] = referenceL[g][i] + offsets[g][i]->value();
        labToXyz(lab, target[g]);
    }
    PLeastSquaresOptions options; // damping 1e-3; thresholds 1e-15, 1e-15, 1e-20; step 1e-6; 1000 iterations
    for (int k = 0; k < 3; ++k) {
        const double points[3] = {target[NearSpec][k], target[Face][k], target[Flop][k]};
        // Starts from the targets rather than from the current coefficients, so a fit does not
        // depend on earlier edits. Three points for three coefficients let the curve pass through
        // the targets where such a curve exists.
        double abc[3] = {points[0], 10.0, points[2]};
        fitLeastSquares(
            [](const double *p, double *out) {
                for (int g = 0; g < 3; ++g)
                    out[g] = curve(p, geometryX[g]);
            },
            abc, 3, points, 3, options);
        // The solver's stop reason is not consulted; whatever it leaves is taken if it fits a
        // float.
        if (finiteAsFloats(abc)) {
            std::copy(abc, abc + 3, current[k]);
        } else {
            static const char component[] = "XYZ";
            qWarning("Color tweaker: the %c curve has no finite fit; its coefficients stay as they were",
                     component[k]);
        }
    }
    // Written even if one component had no fit: that one keeps its last coefficients while the
    // others move.
    writeCoefficients(current);
    emit valuesUpdated();
}

void PPendrelColorTweaker::writeCoefficients(const double (*coefficients)[3])
{
    // The loops below dereference all three entries and rely on this check.
    if (!complete())
        return;
    orvRT_param_entry *entries[3] = {entryA, entryB, entryC};
    for (int which = 0; which < 3; ++which)
        for (int k = 0; k < 3; ++k)
            entries[which]->as<float>()[k] = float(coefficients[k][which]);
}

void PPendrelColorTweaker::accept()
{
    emit valuesAccepted();
    close();
}

void PPendrelColorTweaker::reject()
{
    // The saved doubles came from floats, so narrowing them restores the exact numbers.
    writeCoefficients(start);
    std::copy(&start[0][0], &start[0][0] + 9, &current[0][0]);
    // Listeners must hear of the restored values too, since earlier edits were already announced.
    emit valuesUpdated();
    close();
}
