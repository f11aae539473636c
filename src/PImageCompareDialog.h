// The conflict dialog for files copied into place: the existing and the incoming file side by
// side (preview, size, pixel dimensions, path) with Overwrite, Skip and Rename as the caller
// allows, and "for all items". Used by the package opener and the asset libraries.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

class PContext;
class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QLayout;

class PImageCompareDialog : public QDialog
{
    Q_OBJECT
public:
    enum Choice { Overwrite = 1, Skip = 2, Rename = 4 };

    // buttons: a mask of the choices to offer.
    PImageCompareDialog(const QString &oldPath, const QString &newPath, PContext *hub, QWidget *parent,
                        int buttons);

    // The chosen button's bit; Skip when the dialog was closed without a choice.
    int exec() override;

    // The size a preview of an image of that size is shown at in the 256 by 256 box.
    static QSize previewSize(const QSize &image);
    static QPixmap noPreviewImage();

    int choice = Skip;
    bool applyToAll = false;

    QDialogButtonBox *buttonBox() const { return buttons; }
    QCheckBox *forAllBox() const { return forAll; }
    QImage oldPreview() const { return previewOld; }
    QImage newPreview() const { return previewNew; }

public slots:
    void buttonClicked(QAbstractButton *button);

private:
    QLayout *fileColumn(const QString &title, const QString &path, const QImage &image, const QImage &preview);
    static QImage previewOf(const QImage &image);

    QString oldPath, newPath;
    QImage imageOld, imageNew;
    QImage previewOld, previewNew;
    QDialogButtonBox *buttons = nullptr;
    QCheckBox *forAll = nullptr;
};
