/*
 * Evaluates a quadratic easing curve, settling both ends before the kind is looked at.
 */
#include "timeline/PEase.h"

double PEase::value(double t) const
{
    if (t <= 0.0)
        return 0.0;
    if (t >= 1.0)
        return 1.0;
    switch (m_kind) {
    case Linear:
        return t;
    case EaseIn:
        return t * t;
    case EaseOut:
        return 1.0 - (1.0 - t) * (1.0 - t);
    // Both halves give 0.5 at t = 0.5, so they join.
    case EaseInOut:
        return t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t);
    default:
        return 0.0;
    }
}
