// The validator of numeric text fields: a plain number is accepted as typed, an expression
// waits in the field until editing is confirmed, when fixup replaces it by its value.
#pragma once

#include <QValidator>

class PValidator : public QValidator
{
    Q_OBJECT
public:
    explicit PValidator(QObject *parent = nullptr) : QValidator(parent) {}

    // Acceptable for a plain number, Intermediate for anything else; never Invalid, so
    // whatever the user types stays in the field.
    State validate(QString &input, int &pos) const override;
    // An expression becomes its value, written with six significant digits and the default
    // locale's decimal point, so that validate accepts the text it leaves.
    void fixup(QString &input) const override;
};
