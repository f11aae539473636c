// The one-row and two-row arrangement shared by the slider-and-field rows.
#pragma once

class QVBoxLayout;
class QWidget;

// Empties the outer layout (its old row layouts are deleted later, the widgets stay) and
// puts the widgets into the requested form. extra may be null.
void arrangeSliderRow(QVBoxLayout *outer, QWidget *label, QWidget *slider, QWidget *edit, QWidget *extra,
                      bool oneRow);

// Whether a row of this width should be laid out in one row: 300 px and more count as wide.
inline bool sliderRowWantsOneRow(int width)
{
    return width >= 300;
}
