// One shared library folder: its path and its read-only and default marks. The caller reads
// them back after the dialog was accepted.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;

class PEditFolder : public QDialog
{
    Q_OBJECT
public:
    PEditFolder(const QString &path, bool readOnly, bool isDefault, QWidget *parent = nullptr);

    QString path() const;
    bool readOnly() const;
    bool isDefault() const;

    // Whether the user may write into a folder; an empty function brings back the file
    // system's own answer.
    using WritableCheck = std::function<bool(const QString &folder)>;
    static void setWritableCheck(WritableCheck check);

public slots:
    void editClicked();
    void defaultClicked();
    void accept() override;

private:
    void checkPermission();

    QLineEdit *pathEdit = nullptr;
    QCheckBox *readOnlyBox = nullptr;
    QCheckBox *defaultBox = nullptr;
};
