// What a progress display offers the code that feeds it: a status text, a value from 0 to 1
// and close. The splash window and the loading dialog implement it; the holder calls close()
// and forgets the pointer, the display decides when it goes and frees itself.
#pragma once

#include <QString>

class PAbstractProgressBar
{
public:
    virtual ~PAbstractProgressBar() = default;
    virtual void setLabelText(const QString &text) = 0;
    virtual void setValue(float value) = 0;
    virtual void close() = 0;
};
