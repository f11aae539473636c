// The multi-angle paint's colour in perceptual terms: the paint holds each XYZ component as
// A·exp(−B·x) + C over the viewing variable x; this tool window shows L*, a*, b* offsets at
// three viewing geometries and fits the three curves anew after every change.
#pragma once

#include <QWidget>

class QDoubleSpinBox;
struct orvRT_param_entry;

class PPendrelColorTweaker : public QWidget
{
    Q_OBJECT
public:
    enum Geometry { NearSpec = 0, Face = 1, Flop = 2 };
    static constexpr double geometryX[3] = {0.07409, 0.24119, 0.55956};
    static constexpr double whiteX = 94.811, whiteY = 100.0, whiteZ = 107.304;

    // Missing entries (null) leave the tweaker shown but inert: it needs all three.
    PPendrelColorTweaker(orvRT_param_entry *a, orvRT_param_entry *b, orvRT_param_entry *c, QWidget *parent);

    // Centres window on anchor, in global coordinates.
    static void centerWindowOn(QWidget *window, QWidget *anchor);

    static void xyzToLab(const double *xyz, double *lab);
    static void labToXyz(const double *lab, double *xyz);

    QDoubleSpinBox *offsetBox(int geometry, int component) const { return offsets[geometry][component]; }
    // The reference XYZ of a geometry (from the coefficients the window started with).
    const double *referenceXyz(int geometry) const { return reference[geometry]; }
    const double *referenceLab(int geometry) const { return referenceL[geometry]; }
    bool complete() const { return entryA && entryB && entryC; }

signals:
    void valuesUpdated();
    void valuesAccepted();

public slots:
    void accept();
    void reject();
    void valueUpdated(double val);

private:
    void writeCoefficients(const double (*coefficients)[3]);

    orvRT_param_entry *entryA, *entryB, *entryC;
    double start[3][3] = {};    // [component][A, B, C]
    double current[3][3] = {};  // the coefficients last written, all finite
    double reference[3][3] = {};  // [geometry][X, Y, Z]
    double referenceL[3][3] = {}; // [geometry][L*, a*, b*]
    QDoubleSpinBox *offsets[3][3] = {};
};
