// The easing curve of an animation: one of four kinds, mapping a linear fraction of the
// animation's time to the eased fraction. The ease chooser stores the kind as item data.
#pragma once

#include <QMetaType>
#include <QObject>

class PEase
{
    Q_GADGET
public:
    enum Kind { Linear = 0, EaseIn = 1, EaseOut = 2, EaseInOut = 3 };
    Q_ENUM(Kind)

    PEase() = default;
    PEase(int kind) : m_kind(kind) {}

    int kind() const { return m_kind; }
    void setKind(int k) { m_kind = k; }

    // 0 up to t = 0, 1 from t = 1, the curve of the kind between; 0 for an unknown kind.
    double value(double t) const;

private:
    int m_kind = Linear;
};

Q_DECLARE_METATYPE(PEase)
