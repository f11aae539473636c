// The "Passes" page of the render dialog: which extra images (depth, normals, flat object
// colours, one per render layer) are written beside a rendered still.
#pragma once

#include <QWidget>

class PContext;
class QButtonGroup;
struct orvRT_render_job;

class PRenderPassesTab : public QWidget
{
    Q_OBJECT
public:
    explicit PRenderPassesTab(QWidget *parent = nullptr);

public slots:
    void buttonClicked(int id);

protected:
    // Another scene brings its own job flags; the boxes show what the next render uses.
    void showEvent(QShowEvent *event) override;

private:
    void readJob();
    bool *flag(int id) const;

    PContext *hub;
    QButtonGroup *group;
};
