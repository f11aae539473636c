// A check box bound to a bool of its caller's settings record: a click writes the field and
// emits valueUpdated(); updateValue() re-reads the field without writing back.
#pragma once

#include <QCheckBox>

class PCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    // The caller's field must outlive the box; its value now is the reset value.
    PCheckBox(const QString &text, bool *value);

signals:
    void valueUpdated();

public slots:
    void updateValue();
    void resetValue();
    void clicked(int state);

private:
    bool resetTo;
    bool *value;
    bool updating = false;
};
