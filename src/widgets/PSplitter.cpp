/*
 * Sets the pictures of the handle, normal and pressed, through a style sheet on QSplitter.
 */
#include "PSplitter.h"

PSplitter::PSplitter() : QSplitter(Qt::Vertical)
{
    setStyleSheet(QStringLiteral("QSplitter::handle::vertical { image: url(:ui/widgets/splitter.png); }"
                                 "QSplitter::handle::vertical::pressed { image: url(:ui/widgets/splitter_hover.png); }"));
}
