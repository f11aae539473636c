// The Output page's turntable group and its FTP fields (see the header).
#include "render/PRenderVRWidget.h"

#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "render/PQualityPreviewWindow.h"
#include "timeline/PTime.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRFtp.h"
#include "vr/PVRRotationCenterWidget.h"
#include "vr/PVRSettings.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PPathEdits.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QImageReader>
#include <QIntValidator>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
// Also serves as a mark: setLoadingIcon compares paths with it, skips the picture check for it and
// shows a text in place of the path.
const char defaultIcon[] = ":/res/VR/pr_logo.png";
// An index in iBooksList, not a stored value; it holds as long as the Retina entry is added first.
constexpr int iPadRetina = 0;

QCheckBox *checkBox(const QString &text, const char *name)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(QLatin1String(name));
    return box;
}

// A loading icon leaves the machine with the export and the network job: only a picture will do.
bool isJpegOrPng(const QString &path)
{
    // The picture is decoded in full, so a file whose format is recognised but whose data cannot
    // be read is refused as well.
    QImageReader reader(path);
    const QByteArray format = reader.format();
    return (format == "jpeg" || format == "png") && !reader.read().isNull();
}
} // namespace

// ---- HostValidator and LineEdit -------------------------------------------------------------

QValidator::State HostValidator::validate(QString &input, int &) const
{
    // Each label must start with a letter and end with a letter or digit, and the anchored pattern
    // has to cover the whole text. "ftp-1.host" matches; "ftp-" and "ftp." do not. Both
    // expressions are static and are built once.
    static const QRegularExpression hostName(
        QRegularExpression::anchoredPattern(
            QStringLiteral("(([a-zA-Z]|[a-zA-Z][a-zA-Z0-9\\-]*[a-zA-Z0-9])\\.)*"
                           "([A-Za-z]|[A-Za-z][A-Za-z0-9\\-]*[A-Za-z0-9])")),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hostCharacters(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9\\-\\.]*")),
        QRegularExpression::CaseInsensitiveOption);
    QHostAddress address;
    // Numeric addresses are tried first, because the host name pattern refuses labels that begin
    // with a digit.
    if (address.setAddress(input))
        return Acceptable;
    if (hostName.match(input).hasMatch())
        return Acceptable;
    // Unfinished text such as "ftp." stays typeable as Intermediate, and so does an empty field.
    // hasAcceptableInput() is still false for it, which keeps it out of ftpFieldsValid.
    if (hostCharacters.match(input).hasMatch())
        return Intermediate;
    return Invalid;
}

// The disabled state is tested first, so that the empty user and password fields of an anonymous
// login are not painted red. Yellow needs a validator that refuses the text, and on this page only
// the host field among the LineEdits has one.
void LineEdit::updateColor()
{
    if (!isEnabled())
        setStyleSheet(QStringLiteral("QLineEdit { }"));
    else if (text().isEmpty())
        setStyleSheet(QStringLiteral("QLineEdit { background: #DF0101; }"));
    else if (!hasAcceptableInput())
        setStyleSheet(QStringLiteral("QLineEdit { background: #F3F781; }"));
    else
        setStyleSheet(QStringLiteral("QLineEdit { }"));
}

// Runs on the release, when the text already holds what the key press typed.
void LineEdit::keyReleaseEvent(QKeyEvent *event)
{
    updateColor();
    QLineEdit::keyReleaseEvent(event);
}

// Text set in code, as loadFtpFields does, raises no key event; it gets its colour when the field
// is shown.
void LineEdit::showEvent(QShowEvent *event)
{
    updateColor();
    QLineEdit::showEvent(event);
}

// Reached through the anonymous check box and also through the FTP group, since an unchecked
// checkable group box disables its children.
void LineEdit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        updateColor();
    QLineEdit::changeEvent(event);
}

// ---- construction ---------------------------------------------------------------------------

PRenderVRWidget::PRenderVRWidget() : hub(PContext::instance())
{
    PRenderContext *rc = hub->renderContext;
    // Without a view size the member keeps its initial value, and nothing is divided by zero.
    if (rc && rc->width > 0 && rc->height > 0)
        aspect = double(rc->width) / rc->height;

    // The scene's stored settings, when it has any, are the ones to edit.
    if (rc && rc->generalApi) {
        // The call has to succeed and also deliver a non-null item; otherwise the settings already
        // in the render context are edited as they are.
        orvRT_settings stored{};
        if (rc->generalApi->get_realtime_settings(&stored, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA) &&
            stored.item_value.p)
            rc->turntableSettings.readXml(stored);
    }
    // A reference into the render context, not a copy. The slider rows below get the addresses of
    // its fields, so the record must outlive them, and the scene's settings have to be read in
    // before the rows are made.
    PVRSettings &s = settings();
    orvRT_render_job *j = job();

    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);

    // 1. Rotation Control
    auto *rotationGroup = new QGroupBox(tr("Rotation Control"));
    auto *rotationBox = new QVBoxLayout(rotationGroup);
    centerWidget = new PVRRotationCenterWidget(hub);
    rotationBox->addWidget(centerWidget);
    sections->addWidget(rotationGroup);

    // 2. Smoothness Control
    auto *smoothGroup = new QGroupBox(tr("Smoothness Control"));
    auto *smoothBox = new QVBoxLayout(smoothGroup);
    framesCheck = checkBox(tr("Animation Frames"), "animationFramesCheck");
    smoothBox->addWidget(framesCheck);
    auto *rangeRow = new QHBoxLayout;
    timeRangeLabel = new QLabel(tr("Time Range:"));
    entireButton = new QRadioButton(tr("Entire duration"));
    entireButton->setObjectName(QStringLiteral("vrEntireButton"));
    workAreaButton = new QRadioButton(tr("Work area"));
    workAreaButton->setObjectName(QStringLiteral("vrWorkAreaButton"));
    timeRangeGroup = new QButtonGroup(this);
    timeRangeGroup->setExclusive(true);
    // The button ids are the values of animTimeRange, which onTimeRangeClicked stores unchanged.
    // No button is checked at first, so checkedId() is -1 and the first applyTimeRange clicks the
    // right one.
    timeRangeGroup->addButton(entireButton, 0);
    timeRangeGroup->addButton(workAreaButton, 1);
    rangeRow->addWidget(timeRangeLabel);
    rangeRow->addWidget(entireButton);
    rangeRow->addWidget(workAreaButton);
    rangeRow->addStretch();
    smoothBox->addLayout(rangeRow);
    // The animation widgets are hidden by hand because the check box starts unchecked: toggled is
    // emitted only on a change, so onFramesEnabledToggled would not run to hide them.
    timeRangeLabel->hide();
    entireButton->hide();
    workAreaButton->hide();
    loopCheck = checkBox(tr("Loop animation"), "loopAnimationCheck");
    loopCheck->hide();
    smoothBox->addWidget(loopCheck);
    hFramesRow = new PIntegerSliderEdit(tr("Horizontal Frames"), 1, 36, &s.hFrames, 1, 360);
    hFramesRow->setObjectName(QStringLiteral("hFramesRow"));
    vFramesRow = new PIntegerSliderEdit(tr("Vertical Frames"), 1, 36, &s.vFrames, 1, 360);
    vFramesRow->setObjectName(QStringLiteral("vFramesRow"));
    smoothBox->addWidget(hFramesRow);
    smoothBox->addWidget(vFramesRow);
    // Hands back the value label, and the caption too when asked, so that the FPS and duration
    // rows can be hidden as a whole.
    auto infoRow = [smoothBox](const QString &caption, const char *name, QLabel **captionOut) {
        auto *row = new QHBoxLayout;
        auto *left = new QLabel(caption);
        auto *value = new QLabel;
        value->setObjectName(QLatin1String(name));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(left);
        row->addWidget(value, 1);
        smoothBox->addLayout(row);
        if (captionOut)
            *captionOut = left;
        return value;
    };
    imagesLabel = infoRow(tr("Number of images to be rendered"), "imagesLabel", nullptr);
    hIncrementLabel = infoRow(tr("Horizontal angle increments"), "hIncrementLabel", nullptr);
    vIncrementLabel = infoRow(tr("Vertical angle increments"), "vIncrementLabel", nullptr);
    fpsLabel = infoRow(tr("Resulting FPS"), "fpsLabel", &fpsCaption);
    durationLabel = infoRow(tr("Duration"), "vrDurationLabel", &durationCaption);
    for (QLabel *hidden : {fpsCaption, fpsLabel, durationCaption, durationLabel})
        hidden->hide();
    sections->addWidget(smoothGroup);

    // 3. Angle Control
    auto *angleGroup = new QGroupBox(tr("Angle Control"));
    auto *angleBox = new QVBoxLayout(angleGroup);
    uBeginRow = new PDoubleSliderEdit(tr("Horizontal Angle Begin"), -180, 180, &s.uAngleBegin, -180000, 180000, nullptr);
    uEndRow = new PDoubleSliderEdit(tr("Horizontal Angle End"), -180, 180, &s.uAngleEnd, -180000, 180000, nullptr);
    vBeginRow = new PDoubleSliderEdit(tr("Vertical Angle Begin"), -90, 270, &s.vAngleBegin, -90000, 270000, nullptr);
    vEndRow = new PDoubleSliderEdit(tr("Vertical Angle End"), -90, 90, &s.vAngleEnd, -90000, 270000, nullptr);
    uBeginRow->setObjectName(QStringLiteral("uAngleBeginRow"));
    uEndRow->setObjectName(QStringLiteral("uAngleEndRow"));
    vBeginRow->setObjectName(QStringLiteral("vAngleBeginRow"));
    vEndRow->setObjectName(QStringLiteral("vAngleEndRow"));
    for (PDoubleSliderEdit *row : {uBeginRow, uEndRow, vBeginRow, vEndRow})
        angleBox->addWidget(row);
    sections->addWidget(angleGroup);

    // 4. PrismelVR Output
    auto *outputGroup = new QGroupBox(tr("PrismelVR Output"));
    auto *grid = new QGridLayout(outputGroup);
    const int number = hub->configuration ? hub->configuration->screenshot_number : 0;
    // Named after the scene: the job's output file is the last render's or queued job's
    // numbered name ("queued-b.7.jpg") once anything was rendered or queued.
    QString outputBase = QFileInfo(hub->fileName).fileName().section('.', 0, 0);
    // A scene without a file name falls back to the job's output file. Only the part before the
    // first dot is kept, so "queued-b.7.jpg" gives "queued-b".
    if (outputBase.isEmpty() && j)
        outputBase = QFileInfo(QString::fromStdString(j->output_file)).fileName().section('.', 0, 0);
    // With the number 7 this gives "queued-b_VR.7". The number stands at the very end because
    // updateName finds it there and replaces it.
    nameEdit = new PFileEdit(QStringLiteral("%1_VR.%2").arg(outputBase).arg(number));
    nameEdit->setObjectName(QStringLiteral("vrNameEdit"));
    nameEdit->setMinimumWidth(140);
    grid->addWidget(new QLabel(tr("Name")), 0, 0);
    grid->addWidget(nameEdit, 0, 1);
    folderEdit = new PDirEdit(hub->configuration ? hub->configuration->animation : QString());
    folderEdit->setObjectName(QStringLiteral("vrFolderEdit"));
    folderButton = new QPushButton;
    folderButton->setObjectName(QStringLiteral("vrFolderButton"));
    folderButton->setFlat(true);
    folderButton->setIcon(QIcon(QStringLiteral(":/ui/toolbar/save_screenshot.png")));
    folderButton->setIconSize(QSize(20, 20));
    // An auto-default button in a dialog would be pressed by the Enter key that ends typing in a
    // field. The other buttons of the page are set the same way.
    folderButton->setAutoDefault(false);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(folderButton);
    grid->addWidget(new QLabel(tr("Folder")), 1, 0);
    grid->addLayout(folderRow, 1, 1);
    auto pixelEdit = [](const char *name) {
        auto *edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        // With this validator editingFinished is not emitted for unacceptable text, so a size
        // finished by the user lies within 1 to 500000. The validator belongs to the edit and goes
        // with it.
        edit->setValidator(new QIntValidator(1, 500000, edit));
        return edit;
    };
    widthEdit = pixelEdit("vrWidthEdit");
    heightEdit = pixelEdit("vrHeightEdit");
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(widthEdit);
    sizeRow->addWidget(new QLabel(QStringLiteral("X")));
    sizeRow->addWidget(heightEdit);
    sizeRow->addStretch();
    grid->addWidget(new QLabel(tr("Resolution")), 2, 0);
    grid->addLayout(sizeRow, 2, 1);
    formatList = new QComboBox;
    formatList->setObjectName(QStringLiteral("vrFormatList"));
    // The item data is the value written to the job's image_format, and showEvent looks the entry
    // up by it. The order counts as well: pngSelected and onVRFormatChanged take index 1 for PNG.
    formatList->addItem(QStringLiteral("JPEG"), int(Jpeg));
    formatList->addItem(QStringLiteral("PNG"), int(Png));
    alphaCheck = checkBox(tr("Alpha channel"), "vrAlphaCheck");
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(formatList);
    formatRow->addWidget(alphaCheck);
    formatRow->addStretch();
    grid->addWidget(new QLabel(tr("Format")), 3, 0);
    grid->addLayout(formatRow, 3, 1, 1, 2);
    qualitySlider = new QSlider(Qt::Horizontal);
    qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
    qualityEdit = new QLineEdit;
    qualityEdit->setObjectName(QStringLiteral("qualityEdit"));
    qualityEdit->setFixedWidth(50);
    qualityEdit->setValidator(new QIntValidator(0, 100, qualityEdit));
    previewButton = new QPushButton(tr("Preview"));
    previewButton->setObjectName(QStringLiteral("previewButton"));
    previewButton->setAutoDefault(false);
    auto *qualityRow = new QHBoxLayout;
    qualityRow->addWidget(new QLabel(tr("Image Quality")));
    qualityRow->addWidget(qualitySlider);
    qualityRow->addWidget(qualityEdit);
    qualityRow->addWidget(previewButton);
    grid->addLayout(qualityRow, 4, 0, 1, 2);
    iBooksCheck = checkBox(tr("Create iBooks widget"), "iBooksCheck");
    iBooksCheck->setToolTip(tr("Create iBooks widget to use with iBooks author"));
    iBooksList = new QComboBox;
    iBooksList->setObjectName(QStringLiteral("iBooksList"));
    // The handlers work with the index, so the order of these two entries must stay: 0 stands for
    // 2048 x 1536 and 1 for 1024 x 768.
    iBooksList->addItem(tr("iPad Retina"), 0);
    iBooksList->addItem(tr("iPad & iPad Mini"), 1);
    auto *iBooksRow = new QHBoxLayout;
    iBooksRow->addWidget(new QLabel(tr("for")));
    iBooksRow->addWidget(iBooksList);
    iBooksRow->addStretch();
    grid->addWidget(iBooksCheck, 5, 0);
    grid->addLayout(iBooksRow, 5, 1);
    sections->addWidget(outputGroup);

    // 5. Advanced
    advanced = new PExpandableWidget(tr("Advanced"));
    advanced->setObjectName(QStringLiteral("vrAdvanced"));
    auto *optionsGroup = new QGroupBox;
    auto *optionsBox = new QVBoxLayout(optionsGroup);
    downScaleCheck = checkBox(tr("Down-scale with browser width"), "downScaleCheck");
    downScaleCheck->setToolTip(tr("If the width of the browser gets too small then scale VR down to fit."));
    resizableCheck = checkBox(tr("Add resizable GUI button"), "resizableCheck");
    playCheck = checkBox(tr("Add play GUI button"), "playCheck");
    fullscreenCheck = checkBox(tr("Allow fullscreen mode by double-click"), "fullscreenCheck");
    for (QCheckBox *box : {downScaleCheck, resizableCheck, playCheck, fullscreenCheck})
        optionsBox->addWidget(box);
    advanced->addWidget(optionsGroup);

    loadingGroup = new QGroupBox(tr("Show loading screen"));
    loadingGroup->setObjectName(QStringLiteral("loadingGroup"));
    loadingGroup->setCheckable(true);
    loadingGroup->setChecked(s.showLoading);
    auto *loadingBox = new QVBoxLayout(loadingGroup);
    iconPreview = new QLabel;
    iconPreview->setObjectName(QStringLiteral("iconPreview"));
    iconPreview->setFixedSize(80, 80);
    iconPreview->setAlignment(Qt::AlignCenter);
    iconPreview->hide();
    loadingBox->addWidget(iconPreview, 0, Qt::AlignCenter);
    auto *sizeNote = new QLabel(tr("Maximum image size: 80x80"));
    sizeNote->setAlignment(Qt::AlignCenter);
    QFont noteFont = sizeNote->font();
    noteFont.setPixelSize(11);
    noteFont.setItalic(true);
    sizeNote->setFont(noteFont);
    loadingBox->addWidget(sizeNote);
    iconPathLabel = new QLabel;
    iconPathLabel->setObjectName(QStringLiteral("iconPathLabel"));
    auto *browseButton = new QPushButton(tr("Browse"));
    browseButton->setObjectName(QStringLiteral("iconBrowseButton"));
    browseButton->setAutoDefault(false);
    auto *resetButton = new QPushButton(tr("Reset"));
    resetButton->setObjectName(QStringLiteral("iconResetButton"));
    resetButton->setAutoDefault(false);
    auto *iconRow = new QHBoxLayout;
    iconRow->addWidget(iconPathLabel);
    iconRow->addStretch();
    iconRow->addWidget(browseButton);
    iconRow->addWidget(resetButton);
    loadingBox->addLayout(iconRow);
    advanced->addWidget(loadingGroup);

    auto *divGroup = new QGroupBox;
    auto *divGrid = new QGridLayout(divGroup);
    divNameEdit = new QLineEdit(QStringLiteral("PrismelVR"));
    divNameEdit->setObjectName(QStringLiteral("divNameEdit"));
    divGrid->addWidget(new QLabel(tr("Name Of Div")), 0, 0);
    divGrid->addWidget(divNameEdit, 0, 1);
    advanced->addWidget(divGroup);

    const int wide = std::numeric_limits<int>::max();
    dampingRow = new PIntegerSliderEdit(tr("Rotation Damping"), 0, 100, &s.rotationDamping, -wide, wide);
    sensitivityRow = new PIntegerSliderEdit(tr("Mouse Sensitivity"), 0, 200, &s.mouseSensitivity, -wide, wide);
    advanced->addWidget(dampingRow);
    advanced->addWidget(sensitivityRow);
    zoomGroup = new QGroupBox(tr("Zoom-In"));
    zoomGroup->setObjectName(QStringLiteral("zoomGroup"));
    zoomGroup->setCheckable(true);
    zoomGroup->setChecked(s.zoomInEnabled);
    auto *zoomBox = new QVBoxLayout(zoomGroup);
    zoomRow = new PIntegerSliderEdit(tr("Maximum Allowed Zoom-In Percent"), 100, 1000, &s.zoomIn, -wide, wide);
    zoomBox->addWidget(zoomRow);
    advanced->addWidget(zoomGroup);

    // FTP Deployment
    ftpGroup = new QGroupBox(tr("FTP Deployment"));
    ftpGroup->setObjectName(QStringLiteral("ftpGroup"));
    ftpGroup->setCheckable(true);
    // Off until loadFtpFields finds a host.
    ftpGroup->setChecked(false);
    auto *ftpGrid = new QGridLayout(ftpGroup);
    hostEdit = new LineEdit;
    hostEdit->setObjectName(QStringLiteral("ftpHostEdit"));
    hostEdit->setValidator(new HostValidator(hostEdit));
    portBox = new QSpinBox;
    portBox->setObjectName(QStringLiteral("ftpPortBox"));
    portBox->setRange(1, 65535);
    remoteRootEdit = new LineEdit;
    remoteRootEdit->setObjectName(QStringLiteral("ftpRemoteRootEdit"));
    ftpGrid->addWidget(new QLabel(tr("Host")), 0, 0);
    ftpGrid->addWidget(hostEdit, 0, 1);
    ftpGrid->addWidget(new QLabel(tr("Port")), 1, 0);
    ftpGrid->addWidget(portBox, 1, 1);
    ftpGrid->addWidget(new QLabel(tr("Remote root")), 2, 0);
    ftpGrid->addWidget(remoteRootEdit, 2, 1);
    auto *credentials = new QGroupBox(tr("Credentials"));
    auto *credentialGrid = new QGridLayout(credentials);
    anonymousCheck = checkBox(tr("Anonymous login"), "ftpAnonymousCheck");
    userEdit = new LineEdit;
    userEdit->setObjectName(QStringLiteral("ftpUserEdit"));
    passwordEdit = new LineEdit;
    passwordEdit->setObjectName(QStringLiteral("ftpPasswordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    credentialGrid->addWidget(anonymousCheck, 0, 0, 1, 2);
    credentialGrid->addWidget(new QLabel(tr("Username")), 1, 0);
    credentialGrid->addWidget(userEdit, 1, 1);
    credentialGrid->addWidget(new QLabel(tr("Password")), 2, 0);
    credentialGrid->addWidget(passwordEdit, 2, 1);
    ftpGrid->addWidget(credentials, 3, 0, 1, 2);
    confirmCheck = checkBox(tr("Confirm before deployment"), "ftpConfirmCheck");
    confirmCheck->setToolTip(tr("Confirm deployment after a VR has been rendered."));
    genTagCheck = checkBox(tr("Generate embeddable HTML code"), "ftpGenTagCheck");
    embedCheck = checkBox(tr("Embed FTP settings in BIP file"), "ftpEmbedCheck");
    embedCheck->setToolTip(
        tr("Embedding settings will make it possible to have separate settings for different BIP files."));
    ftpGrid->addWidget(confirmCheck, 4, 0, 1, 2);
    ftpGrid->addWidget(genTagCheck, 5, 0, 1, 2);
    ftpGrid->addWidget(embedCheck, 6, 0, 1, 2);
    testButton = new QPushButton(tr("Test connectivity"));
    testButton->setObjectName(QStringLiteral("ftpTestButton"));
    testButton->setAutoDefault(false);
    auto *testRow = new QHBoxLayout;
    testRow->setContentsMargins(0, 0, 0, 0);
    testRow->addStretch();
    testRow->addWidget(testButton);
    // Spans the three rows of check boxes, so the button sits centred at their right without a row
    // of its own.
    ftpGrid->addLayout(testRow, 4, 1, 3, 1, Qt::AlignVCenter);
    advanced->addWidget(ftpGroup);
    sections->addWidget(advanced);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::Panel);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Connections.
    connect(centerWidget, &PVRRotationCenterWidget::rotationCenterMode, this, &PRenderVRWidget::rotationCenterMode);
    connect(centerWidget, &PVRRotationCenterWidget::selectedNodeId, this, &PRenderVRWidget::selectedNodeId);
    // toggled also fires for setChecked, which is wanted here: updateFromSettings and
    // updateAnimationOption switch the mode by setting the box.
    connect(framesCheck, &QCheckBox::toggled, this, &PRenderVRWidget::onFramesEnabledToggled);
    if (PTimelineContext *timeline = hub->timelineContext) {
        connect(timeline, &PTimelineContext::newTimeline, this, &PRenderVRWidget::onNewTimeline);
        connect(timeline, &PTimelineContext::removeTimeline, this, &PRenderVRWidget::onRemoveTimeline);
    }
    // idClicked follows a click, including click() called in code but not setChecked.
    // applyTimeRange relies on this to get the range stored.
    connect(timeRangeGroup, &QButtonGroup::idClicked, this, &PRenderVRWidget::onTimeRangeClicked);
    connect(loopCheck, &QCheckBox::stateChanged, this, &PRenderVRWidget::onAnimationLoopChanged);
    connect(qualitySlider, &QSlider::valueChanged, this, &PRenderVRWidget::onQualitySliderChanged);
    connect(qualityEdit, &QLineEdit::editingFinished, this, &PRenderVRWidget::onQualityEditChanged);
    connect(formatList, &QComboBox::currentIndexChanged, this, &PRenderVRWidget::onVRFormatChanged);
    connect(alphaCheck, &QCheckBox::toggled, this, &PRenderVRWidget::onVRFormatAlphaToggled);
    connect(iBooksCheck, &QCheckBox::stateChanged, this, &PRenderVRWidget::onVRIBooksWidgetChanged);
    connect(iBooksList, &QComboBox::currentIndexChanged, this, &PRenderVRWidget::onVRIBooksResolutionChanged);
    connect(browseButton, &QPushButton::clicked, this, &PRenderVRWidget::loadingIconChooseClicked);
    connect(resetButton, &QPushButton::clicked, this, &PRenderVRWidget::loadingIconClearClicked);
    // clicked, not toggled: showLoading flips the stored flag, so a setChecked from
    // updateFromSettings must not reach it.
    connect(loadingGroup, &QGroupBox::clicked, this, &PRenderVRWidget::showLoading);
    connect(folderButton, &QPushButton::clicked, this, &PRenderVRWidget::folderClicked);
    // textEdited reports only typing by the user, so setText in updateName and updateFromSettings
    // does not store anything through it.
    connect(nameEdit, &QLineEdit::textEdited, this, &PRenderVRWidget::onVRNameEdited);
    connect(widthEdit, &QLineEdit::editingFinished, this, &PRenderVRWidget::viewportWidthChanged);
    connect(heightEdit, &QLineEdit::editingFinished, this, &PRenderVRWidget::viewportHeightChanged);
    connect(uBeginRow, &PDoubleSliderEdit::valueUpdated, this, &PRenderVRWidget::uAngleBeginChanged);
    connect(uEndRow, &PDoubleSliderEdit::valueUpdated, this, &PRenderVRWidget::uAngleEndChanged);
    connect(vBeginRow, &PDoubleSliderEdit::valueUpdated, this, &PRenderVRWidget::vAngleBeginChanged);
    connect(vEndRow, &PDoubleSliderEdit::valueUpdated, this, &PRenderVRWidget::vAngleEndChanged);
    connect(folderEdit, &QLineEdit::editingFinished, this, &PRenderVRWidget::vrSettingChanged);
    connect(divNameEdit, &QLineEdit::editingFinished, this, &PRenderVRWidget::vrSettingChanged);
    for (PIntegerSliderEdit *row : {hFramesRow, vFramesRow, dampingRow, sensitivityRow, zoomRow})
        connect(row, &PIntegerSliderEdit::valueUpdated, this, &PRenderVRWidget::vrSettingChanged);
    connect(zoomGroup, &QGroupBox::clicked, this, &PRenderVRWidget::vrSettingChanged);
    for (QCheckBox *box : {downScaleCheck, resizableCheck, playCheck, fullscreenCheck})
        connect(box, &QCheckBox::clicked, this, &PRenderVRWidget::vrSettingChanged);
    connect(previewButton, &QPushButton::clicked, this, &PRenderVRWidget::qualityPreview);

    connect(ftpGroup, &QGroupBox::toggled, this, &PRenderVRWidget::onFtpToggled);
    for (LineEdit *edit : {hostEdit, userEdit, passwordEdit, remoteRootEdit})
        connect(edit, &QLineEdit::editingFinished, this, &PRenderVRWidget::onFtpEntryEditFinished);
    connect(portBox, &QSpinBox::valueChanged, this, &PRenderVRWidget::onPortChanged);
    connect(anonymousCheck, &QCheckBox::stateChanged, this, &PRenderVRWidget::onAnonymousLoginChanged);
    connect(confirmCheck, &QCheckBox::stateChanged, this, &PRenderVRWidget::onConfirmDeployChanged);
    connect(genTagCheck, &QCheckBox::stateChanged, this, &PRenderVRWidget::onGenTagChanged);
    connect(embedCheck, &QCheckBox::stateChanged, this, &PRenderVRWidget::onEmbedSettingsChanged);
    connect(testButton, &QPushButton::clicked, this, &PRenderVRWidget::onTestFtpSettings);

    // The slot is given by name, so renaming update_resolution means changing this string and the
    // one in the destructor.
    if (hub->inputContext)
        hub->inputContext->connectAction(PInput::ResolutionChanged, this, "update_resolution");

    // The fields are filled from the record first, because storing copies the fields back over it.
    // The FTP fields come next, and the size is matched to the view's ratio last, starting from
    // the stored width.
    updateFromSettings();
    loadFtpFields();
    viewportWidthChanged();
    viewportHeightChanged();
}

PRenderVRWidget::~PRenderVRWidget()
{
    // A child losing the focus while the page goes would still call this half-destroyed page.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (PContext *existing = PContext::existingInstance(); existing && existing->inputContext)
        existing->inputContext->disconnectAction(PInput::ResolutionChanged, this, "update_resolution");
}

// Unlike job(), this does not test the render context, so the page can only be used while there is
// one. Callers get the shared record itself, and whatever they assign is at once visible to its
// other users.
PVRSettings &PRenderVRWidget::settings() const
{
    return hub->renderContext->turntableSettings;
}

// Null without a render context or a job; the callers then skip the job's part and still keep the
// settings.
orvRT_render_job *PRenderVRWidget::job() const
{
    return hub->renderContext ? hub->renderContext->renderJob : nullptr;
}

// ---- refilling from the settings ------------------------------------------------------------

void PRenderVRWidget::updateFromSettings()
{
    // Copies the record into the widgets. Many of these calls run the page's slots, so what they
    // would store has to agree with the record at that moment.
    PVRSettings &s = settings();
    hFramesRow->updateValue();
    vFramesRow->updateValue();
    // Only the text is set here; the slider follows in showEvent, when the format has decided its
    // scale.
    qualityEdit->setText(QStringLiteral("%1").arg(s.quality));
    // A record without a name leaves the suggestion built from the scene's name in place.
    if (!s.name.isEmpty())
        nameEdit->setText(s.name);
    // A stored folder that does not exist here, as with a scene from another machine, is replaced
    // by the configuration's animation folder.
    if (!s.folder.isEmpty() && QFileInfo(s.folder).isDir())
        folderEdit->setText(s.folder);
    else
        folderEdit->setText(hub->configuration ? hub->configuration->animation : QString());
    // 6 is the vrType that onFramesEnabledToggled stores for animation frames; it stores 0 for the
    // plain turntable.
    framesCheck->setChecked(s.vrType == 6);
    loopCheck->setChecked(s.animLoop);
    // The empty path asks for the icon already stored, or for the default one when none is.
    setLoadingIcon(QString());
    // setText does not emit editingFinished, so both stored numbers are shown as they are and
    // neither is recomputed from the other here.
    widthEdit->setText(QStringLiteral("%1").arg(s.width));
    heightEdit->setText(QStringLiteral("%1").arg(s.height));
    for (PDoubleSliderEdit *row : {uBeginRow, uEndRow, vBeginRow, vEndRow})
        row->updateValue();
    downScaleCheck->setChecked(s.windowSize);
    resizableCheck->setChecked(s.addResizableGUIButton);
    playCheck->setChecked(s.addPlayGUIButton);
    divNameEdit->setText(s.name_of_div);
    fullscreenCheck->setChecked(s.allowFullscreen);
    {
        // Taking the stored state is no edit: storing here, before the FTP fields are loaded,
        // would drop the scene's FTP settings.
        const QSignalBlocker quiet(iBooksCheck);
        iBooksCheck->setChecked(s.iBooksWidget);
    }
    if (s.iBooksWidget) {
        // The device is recognised by the viewport width alone; any other width leaves the list
        // where it was.
        if (s.viewport_width == 2048)
            iBooksList->setCurrentIndex(0);
        else if (s.viewport_width == 1024)
            iBooksList->setCurrentIndex(1);
    }
    dampingRow->updateValue();
    sensitivityRow->updateValue();
    zoomGroup->setChecked(s.zoomInEnabled);
    zoomRow->updateValue();
    loadingGroup->setChecked(s.showLoading);
    updateInfoLabels();
}

void PRenderVRWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const PVRSettings &s = settings();
    // The tree is filled again each time the page is shown, before the centre mode is set.
    centerWidget->populateModelTree(s.centerNodeId);
    centerWidget->setRotationCenterMode(s.vrCenterType, s.cameraSettingsChanged);
    // Always through the format step, so the slider takes the quality's scale.
    formatList->setCurrentIndex(-1);
    // Without a job, or with an image format the list does not offer, index 0 (JPEG) is taken. The
    // reset to -1 before makes the index change in every case, so onVRFormatChanged runs even if
    // the format is the same.
    const orvRT_render_job *j = job();
    const int index = j ? formatList->findData(int(j->image_format)) : -1;
    formatList->setCurrentIndex(index < 0 ? 0 : index);
    updateAnimationOption();
}

// ---- storing --------------------------------------------------------------------------------

void PRenderVRWidget::collectSettings(PVRSettings &s)
{
    // Takes only what lives in plain widgets. Frame counts, angles, damping, sensitivity and zoom
    // are bound to the record through their rows, and quality, mode and icon are stored by their
    // own slots. Text that is no number becomes 0.
    s.name = nameEdit->text();
    s.folder = folderEdit->text();
    s.width = widthEdit->text().toInt();
    s.height = heightEdit->text().toInt();
    s.windowSize = downScaleCheck->isChecked();
    s.addResizableGUIButton = resizableCheck->isChecked();
    s.addPlayGUIButton = playCheck->isChecked();
    s.allowFullscreen = fullscreenCheck->isChecked();
    s.name_of_div = divNameEdit->text();
    s.zoomInEnabled = zoomGroup->isChecked();
    s.iBooksWidget = iBooksCheck->isChecked();
    // FTP data, the password included, goes into the scene's record only when embedding is checked
    // and the fields are complete. In every other case it is removed from the record, so
    // unchecking the box and storing once is enough to take it out.
    if (embedCheck->isChecked() && ftpFieldsValid()) {
        s.ftpHost = hostEdit->text();
        // The spin box keeps the port within 1 to 65535, so the cast loses nothing.
        s.ftpPort = quint16(portBox->value());
        s.ftpRemoteRoot = remoteRootEdit->text();
        s.ftpUsername = userEdit->text();
        s.ftpPassword = passwordEdit->text();
    } else {
        s.resetFtpSettings();
    }
}

// The record is completed from the widgets before it is written through the render API, and the
// labels are computed last from the finished record.
void PRenderVRWidget::storeSettings()
{
    PVRSettings &s = settings();
    collectSettings(s);
    s.writeXml(hub->renderContext->generalApi);
    updateInfoLabels();
}

// A playEnd of -1 means that no end is set; the work area then runs to the end of the timeline.
float PRenderVRWidget::workAreaEnd() const
{
    const PTimelineContext *timeline = hub->timelineContext;
    if (!timeline)
        return 0.0f;
    return int(timeline->playEnd) == -1 ? timeline->endTime() : timeline->playEnd;
}

// 25 frames per second stand in when there is no timeline.
double PRenderVRWidget::timelineFps() const
{
    return hub->timelineContext ? hub->timelineContext->fps : 25.0;
}

// Returns seconds, as the callers divide frame counts by it. A work area from 2 to 6 gives 4;
// without a timeline the result is 0, which callers must not divide by.
float PRenderVRWidget::animationDuration() const
{
    const PTimelineContext *timeline = hub->timelineContext;
    if (!timeline)
        return 0.0f;
    // Ranges other than the work area count as the whole timeline.
    if (settings().animTimeRange == 1)
        return workAreaEnd() - timeline->playStart;
    return timeline->endTime() - timeline->startTime();
}

// The common end of most edits: it stores, sets which angle rows can be used and, for animation
// frames, derives the timing. The frame count is the given value here and the frame rate follows
// from it, the reverse of applyTimeRange.
void PRenderVRWidget::vrSettingChanged()
{
    storeSettings();
    PVRSettings &s = settings();
    // A single image in a direction has no range to spread over, so its angles cannot be edited.
    uBeginRow->setEnabled(s.hFrames > 1);
    uEndRow->setEnabled(s.hFrames > 1);
    vBeginRow->setEnabled(s.vFrames > 1);
    vEndRow->setEnabled(s.vFrames > 1);
    if (s.vrType != 6)
        return;
    const float d = animationDuration();
    orvRT_render_job *j = job();
    // An empty range has no frame rate: the last one stays.
    if (d <= 0.0f || !j)
        return;
    // 120 frames over 4 seconds give 30 frames per second. The timeline gets the same rate as the
    // job, so that times and frame numbers agree in both.
    const float fps = float(s.hFrames) / d;
    j->fps = fps;
    if (hub->timelineContext)
        hub->timelineContext->setFps(fps);
    // Frame numbers are the times at the new rate, cut to whole frames: a work area from 2 to 6
    // seconds at 30 runs from frame 60 to 180. The whole range uses the times that applyTimeRange
    // put into the job.
    if (s.animTimeRange == 1 && hub->timelineContext) {
        j->first_frame = int(hub->timelineContext->playStart * fps);
        j->last_frame = int(workAreaEnd() * fps);
    } else {
        j->first_frame = int(j->start_time * fps);
        j->last_frame = int(j->end_time * fps);
    }
}

// Computes the labels from the record alone, so callers must have changed the record before.
void PRenderVRWidget::updateInfoLabels()
{
    const PVRSettings &s = settings();
    imagesLabel->setText(QStringLiteral("%1").arg(s.hFrames * s.vFrames));
    // On a full circle the last angle would repeat the first view, so the range is divided by the
    // number of frames: 36 frames over 360 degrees are 10.0 apart. On an open range both ends are
    // rendered: 10 frames over 90 degrees have 9 gaps and are also 10.0 apart.
    const bool fullCircle = int(std::fabs(s.uAngleEnd - s.uAngleBegin)) == 360;
    // Vertically 180 degrees play the part of the full circle: 18 frames are 10.0 apart, not 180 /
    // 17.
    const bool fullHalfCircle = int(std::fabs(s.vAngleEnd - s.vAngleBegin)) == 180;
    const QString none = QStringLiteral("N/A");
    // Fewer than two frames have no increment, and hFrames - 1 would be a division by zero. In
    // animation mode the frames follow time, not the angle.
    if (s.hFrames < 2 || s.vrType == 6)
        hIncrementLabel->setText(none);
    else
        hIncrementLabel->setText(QString::number(
            (double(s.uAngleEnd) - s.uAngleBegin) / (fullCircle ? s.hFrames : s.hFrames - 1), 'f', 1));
    if (s.vFrames < 2 || s.vrType == 6)
        vIncrementLabel->setText(none);
    else
        vIncrementLabel->setText(QString::number(
            (double(s.vAngleEnd) - s.vAngleBegin) / (fullHalfCircle ? s.vFrames : s.vFrames - 1), 'f', 1));
    if (s.vrType == 6) {
        const float d = animationDuration();
        // Up to six significant digits without trailing zeros, so 30 is shown as "30"; an empty
        // range shows N/A.
        fpsLabel->setText(d > 0.0f ? QString::number(double(float(s.hFrames) / d), 'g', 6) : none);
        durationLabel->setText(PTime(d).toString());
    }
}

// ---- angles and size ------------------------------------------------------------------------

void PRenderVRWidget::showAngle(PDoubleSliderEdit *row)
{
    // Also while that row is the one announcing a change.
    row->edit()->updateValue();
    row->slider()->updateValue();
}

// The record already holds the new begin. When it passes the end, the end moves one degree beyond
// it: begin 50 with end 40 makes the end 51. Equal angles are left alone.
void PRenderVRWidget::uAngleBeginChanged()
{
    PVRSettings &s = settings();
    if (s.uAngleBegin > s.uAngleEnd) {
        s.uAngleEnd = float(double(s.uAngleBegin) + 1.0);
        showAngle(uEndRow);
    }
    storeSettings();
}

// The mirror case moves the begin: end 20 with begin 30 makes the begin 19.
void PRenderVRWidget::uAngleEndChanged()
{
    PVRSettings &s = settings();
    if (s.uAngleBegin > s.uAngleEnd) {
        s.uAngleBegin = float(double(s.uAngleEnd) - 1.0);
        showAngle(uBeginRow);
    }
    storeSettings();
}

// As for the horizontal angles, with a stop at 270. Begin 269.5 with end 10 would push the end to
// 270.5, so the pair becomes 269 and 270, and the begin has to be shown again too.
void PRenderVRWidget::vAngleBeginChanged()
{
    PVRSettings &s = settings();
    if (s.vAngleBegin > s.vAngleEnd) {
        s.vAngleEnd = float(double(s.vAngleBegin) + 1.0);
        if (s.vAngleEnd > 270.0f) {
            s.vAngleEnd = 270.0f;
            s.vAngleBegin = 269.0f;
            showAngle(vBeginRow);
        }
        showAngle(vEndRow);
    }
    storeSettings();
}

// The lower stop is -90: end -89.5 with begin 0 would push the begin to -90.5, so the pair becomes
// -90 and -89.
void PRenderVRWidget::vAngleEndChanged()
{
    PVRSettings &s = settings();
    if (s.vAngleBegin > s.vAngleEnd) {
        s.vAngleBegin = float(double(s.vAngleEnd) - 1.0);
        if (s.vAngleBegin < -90.0f) {
            s.vAngleBegin = -90.0f;
            s.vAngleEnd = -89.0f;
            showAngle(vEndRow);
        }
        showAngle(vBeginRow);
    }
    storeSettings();
}

// Width leads and height follows: at a ratio of 1.5, 1500 gives 1000. Setting the other field's
// text does not emit editingFinished, so this handler and viewportHeightChanged do not call each
// other.
void PRenderVRWidget::viewportWidthChanged()
{
    PVRSettings &s = settings();
    s.width = widthEdit->text().toInt();
    s.height = qRound(s.width / aspect);
    heightEdit->setText(QStringLiteral("%1").arg(s.height));
    heightEdit->repaint();
    vrSettingChanged();
}

// Here the height leads: 1000 at a ratio of 1.5 gives a width of 1500.
void PRenderVRWidget::viewportHeightChanged()
{
    PVRSettings &s = settings();
    s.height = heightEdit->text().toInt();
    s.width = qRound(s.height * aspect);
    widthEdit->setText(QStringLiteral("%1").arg(s.width));
    widthEdit->repaint();
    vrSettingChanged();
}

// The ratio is renewed before anything uses it. Then the job and the page both keep their width
// and take a new height: a view of 1000 x 500 turns a job 1920 wide into 960 high.
void PRenderVRWidget::update_resolution(PInput::Action)
{
    const PRenderContext *rc = hub->renderContext;
    // A view without a size keeps the ratio it had.
    if (rc && rc->width > 0 && rc->height > 0)
        aspect = double(rc->width) / rc->height;
    if (orvRT_render_job *j = job())
        j->height = qRound(j->width / aspect);
    viewportWidthChanged();
}

// ---- format and quality ---------------------------------------------------------------------

bool PRenderVRWidget::pngSelected() const
{
    return formatList->currentIndex() == 1;
}

void PRenderVRWidget::onVRFormatChanged(int index)
{
    // The reset to -1 in showEvent passes through here and must not change the job.
    if (index == -1)
        return;
    const bool png = index == 1;
    // The alpha box emits toggled only when its state changes, so the job's flag is also set
    // directly below. Every pass through here, the one from showEvent included, turns alpha on for
    // PNG and off for JPEG.
    alphaCheck->setChecked(png);
    alphaCheck->setVisible(png);
    if (orvRT_render_job *j = job()) {
        j->image_format = formatList->itemData(index).toInt();
        j->alpha = png;
    }
    // The slot must be off while the range changes. With quality 85, setRange(0, 10) cuts the
    // slider's value to 10, and the slot would write 100 into the field from which the new value
    // is read next.
    disconnect(qualitySlider, &QSlider::valueChanged, this, &PRenderVRWidget::onQualitySliderChanged);
    if (png) {
        qualitySlider->setRange(0, 10);
        // For PNG the slider has eleven steps of ten: 85 becomes step 8.
        qualitySlider->setValue(qualityEdit->text().toInt() / 10);
    } else {
        qualitySlider->setRange(0, 100);
        qualitySlider->setValue(qualityEdit->text().toInt());
    }
    connect(qualitySlider, &QSlider::valueChanged, this, &PRenderVRWidget::onQualitySliderChanged);
    // Shows what the slider's step stands for, so that a field with 85 reads 80 after changing to
    // PNG.
    if (png)
        qualityEdit->setText(QStringLiteral("%1").arg(qualitySlider->value() * 10));
    vrSettingChanged();
}

// The box can take alpha away again after PNG has switched it on; this goes to the job and not
// into the turntable settings.
void PRenderVRWidget::onVRFormatAlphaToggled(bool checked)
{
    if (orvRT_render_job *j = job())
        j->alpha = checked;
}

// The slider's maximum tells the scales apart: 10 is the PNG scale, where step 8 means quality 80.
// Changing either range means changing this test and the one in onQualityEditChanged.
void PRenderVRWidget::onQualitySliderChanged(int value)
{
    const int quality = qualitySlider->maximum() == 10 ? value * 10 : value;
    qualityEdit->setText(QStringLiteral("%1").arg(quality));
    settings().quality = quality;
}

// The typed value goes to the slider, whose change then runs onQualitySliderChanged and puts the
// quality into the record.
void PRenderVRWidget::onQualityEditChanged()
{
    const int typed = qualityEdit->text().toInt();
    qualitySlider->setValue(qualitySlider->maximum() == 10 ? typed / 10 : typed);
}

// ---- animation frames -----------------------------------------------------------------------

void PRenderVRWidget::onFramesEnabledToggled(bool checked)
{
    // The order counts when switching on: the row's range is widened first, so that it can take
    // the frame count applyTimeRange derives from the timeline, which may be far above 36.
    PVRSettings &s = settings();
    if (orvRT_render_job *j = job())
        j->animation = false;
    if (!checked) {
        hFramesRow->setRange(1, 36);
    } else {
        hFramesRow->setRange(1, 3600);
        // Animation frames form a single row of images: time takes the horizontal direction and
        // leaves one vertical step, whose row is disabled below.
        s.vFrames = 1;
        vFramesRow->updateValue();
        applyTimeRange();
    }
    // Only the shown page chooses the turntable output: a timeline change while another output
    // is chosen must not turn the next still into a turntable.
    if (isVisible())
        s.vr_enabled = true;
    s.vrType = checked ? 6 : 0;
    hFramesRow->setLabelText(checked ? tr("Frames") : tr("Horizontal Frames"));
    vFramesRow->setEnabled(!checked);
    for (QWidget *w : std::initializer_list<QWidget *>{loopCheck, fpsCaption, fpsLabel, durationCaption, durationLabel,
                                                      timeRangeLabel, entireButton, workAreaButton})
        w->setVisible(checked);
    // applyTimeRange has refreshed the labels while vrType was still the old one, so they are
    // computed again now that the mode is set.
    updateInfoLabels();
}

// Derives the frame count from the timeline's range at its present rate and gives the job its
// times and frame numbers. onFramesEnabledToggled and onTimeRangeClicked come here.
void PRenderVRWidget::applyTimeRange()
{
    PVRSettings &s = settings();
    const int range = s.animTimeRange == 1 ? 1 : 0;
    // click() emits idClicked, so onTimeRangeClicked stores the id and calls this method again,
    // now with the right button checked. That inner call has done the work, hence the return.
    if (range != timeRangeGroup->checkedId()) {
        (range == 1 ? workAreaButton : entireButton)->click();
        return;
    }
    const PTimelineContext *timeline = hub->timelineContext;
    orvRT_render_job *j = job();
    if (!timeline || !j)
        return;
    const float fps = float(timeline->fps);
    // The times and frame_count describe the whole timeline whichever range is chosen: 0 to 10
    // seconds at 25 are 250 frames. The range shows only in first_frame and last_frame.
    j->start_time = timeline->startTime();
    j->end_time = timeline->endTime();
    j->frame_count = int((j->end_time - j->start_time) * fps);
    if (range == 0) {
        j->first_frame = int(j->start_time * fps);
        j->last_frame = int(j->end_time * fps);
    } else {
        // A work area from 2 to 6 seconds at 25 frames per second gives frames 50 to 150.
        j->first_frame = int(timeline->playStart * fps);
        j->last_frame = int(workAreaEnd() * fps);
    }
    s.vFrames = 1;
    // The turntable renders as many images as the range has frame steps, 100 for frames 50 to 150.
    // Being set in code, the value has to be shown by updateValue.
    s.hFrames = j->last_frame - j->first_frame;
    hFramesRow->updateValue();
    updateInfoLabels();
}

// The id is stored before the range is applied, because applyTimeRange reads it back and compares
// it with the checked button.
void PRenderVRWidget::onTimeRangeClicked(int id)
{
    settings().animTimeRange = id;
    applyTimeRange();
}

void PRenderVRWidget::onAnimationLoopChanged(int state)
{
    settings().animLoop = state == Qt::Checked;
}

// Without a timeline of some length the box is unchecked as well as disabled. If it was checked,
// this runs onFramesEnabledToggled, which brings back the plain turntable and its vrType 0.
void PRenderVRWidget::updateAnimationOption()
{
    const bool enabled = hub->timelineContext && hub->timelineContext->duration() > 0.0f;
    framesCheck->setEnabled(enabled);
    framesCheck->setToolTip(enabled ? QString() : tr("Create an animation to use this option."));
    framesCheck->setChecked(enabled && settings().vrType == 6);
}

// Which timeline was added does not matter: the option depends on the duration of the whole, asked
// anew each time. The same goes for a removal.
void PRenderVRWidget::onNewTimeline(PTimeline *, PFolderTimeline *)
{
    updateAnimationOption();
}

void PRenderVRWidget::onRemoveTimeline(PTimeline *, PFolderTimeline *)
{
    updateAnimationOption();
}

// ---- rotation centre, iBooks, icon, folder, name --------------------------------------------

void PRenderVRWidget::rotationCenterMode(int id)
{
    // Only the record changes here; the scene receives it with the next storeSettings.
    settings().vrCenterType = id;
}

void PRenderVRWidget::selectedNodeId(int id)
{
    settings().centerNodeId = id;
}

void PRenderVRWidget::onVRIBooksWidgetChanged(int state)
{
    PVRSettings &s = settings();
    const bool on = state == Qt::Checked;
    // The viewport is preset only when the widget is switched from off to on. The list's present
    // entry decides, as its own changes are ignored while the widget is off.
    if (!s.iBooksWidget && on) {
        const bool retina = iBooksList->currentIndex() == iPadRetina;
        s.viewport_width = retina ? 2048 : 1024;
        s.viewport_height = retina ? 1536 : 768;
    }
    s.iBooksWidget = on;
    vrSettingChanged();
}

// While the widget is off a choice in the list leaves the viewport alone; onVRIBooksWidgetChanged
// picks it up when the widget is switched on.
void PRenderVRWidget::onVRIBooksResolutionChanged(int index)
{
    PVRSettings &s = settings();
    if (!s.iBooksWidget)
        return;
    if (index == 0) {
        s.viewport_width = 2048;
        s.viewport_height = 1536;
    } else if (index == 1) {
        s.viewport_width = 1024;
        s.viewport_height = 768;
    }
}

// An empty request becomes the stored icon, or the default one, and is handled by one further call
// whose path is never empty. The path that ends up in the record is either the default or a file
// that could be read as JPEG or PNG, so stored paths are checked again too.
void PRenderVRWidget::setLoadingIcon(const QString &requested)
{
    PVRSettings &s = settings();
    if (requested.isEmpty()) {
        setLoadingIcon(s.loadingIcon.isEmpty() ? QLatin1String(defaultIcon) : s.loadingIcon);
        return;
    }
    QString path = requested;
    if (path != QLatin1String(defaultIcon) && !isJpegOrPng(path)) {
        const QString text = tr("The loading icon %1 is no JPEG or PNG image; the default icon is used.")
                                 .arg(QDir::toNativeSeparators(path));
        // The message goes to the program's log when there is one, otherwise to Qt's warning
        // output.
        if (hub->logContext)
            hub->logContext->log(text, LogEntry::Warning, QDateTime::currentDateTime());
        else
            qWarning().noquote() << text;
        path = QLatin1String(defaultIcon);
    }
    if (path == QLatin1String(defaultIcon))
        iconPathLabel->setText(tr("Default loading icon"));
    else
        iconPathLabel->setText(iconPathLabel->fontMetrics().elidedText(path, Qt::ElideLeft, 330));
    s.loadingIcon = path;
    showIconPreview(path);
}

// The picture keeps its proportions inside the label: 200 x 100 is shown as 80 x 40. One that
// cannot be loaded hides the label, so no earlier icon stays visible.
void PRenderVRWidget::showIconPreview(const QString &path)
{
    const QPixmap picture(path);
    if (picture.isNull()) {
        iconPreview->hide();
        return;
    }
    iconPreview->setPixmap(picture.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    iconPreview->show();
}

void PRenderVRWidget::loadingIconChooseClicked()
{
    const QString chosen = PModalDialogs::getOpenFileName(this, tr("Select loading icon"),
                                                          QDir(QDir::homePath()).absolutePath(),
                                                          tr("Images (*.jpg *.png)"));
    // An empty answer leaves the present icon.
    if (!chosen.isEmpty())
        setLoadingIcon(chosen);
}

// The stored path has to be cleared first, since an empty request would otherwise bring that same
// icon back.
void PRenderVRWidget::loadingIconClearClicked()
{
    settings().loadingIcon.clear();
    setLoadingIcon(QString());
}

// Flips the flag instead of reading the box. This stays right because the box is set from the flag
// and only a user's click comes here.
void PRenderVRWidget::showLoading()
{
    PVRSettings &s = settings();
    s.showLoading = !s.showLoading;
}

void PRenderVRWidget::folderClicked()
{
    const QString chosen = PModalDialogs::getExistingDirectory(this, tr("Select folder"), folderEdit->text());
    if (chosen.isEmpty())
        return;
    folderEdit->setText(chosen);
    vrSettingChanged();
}

void PRenderVRWidget::onVRNameEdited(const QString &)
{
    vrSettingChanged();
}

// Replaces the digits at the end of the name by the current screenshot number: with number 8,
// "scene_VR.7" becomes "scene_VR.8". A name that does not end in a digit is the user's own and
// stays.
void PRenderVRWidget::updateName()
{
    PVRSettings &s = settings();
    if (s.name.isEmpty() || !s.name.back().isDigit())
        return;
    qsizetype end = s.name.size();
    // The test for end > 0 ends the loop for a name made of digits alone, which is replaced as a
    // whole.
    while (end > 0 && s.name.at(end - 1).isDigit())
        --end;
    const int number = hub->configuration ? hub->configuration->screenshot_number : 0;
    s.name = s.name.left(end) + QString::number(number);
    nameEdit->setText(s.name);
    nameEdit->repaint();
}

// ---- quality preview ------------------------------------------------------------------------

void PRenderVRWidget::qualityPreview()
{
    const orvRT_render_job *current = job();
    if (!current)
        return;
    const PVRSettings &s = settings();
    // A folder of this preview's own, gone with it: a fixed name in the shared temporary folder
    // could be another user's file or link.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/prismel-preview-XXXXXX"));
    bool rendered = false;
    QString path;
    if (folder.isValid()) {
        // Works on a copy, so the settings for the preview do not reach the real job. The copy
        // renders a single image in the turntable's size into the temporary folder.
        orvRT_render_job preview = *current;
        preview.output_folder = folder.path().toUtf8().toStdString();
        // The extension follows the chosen format, so the preview shows the kind of file the
        // turntable will have.
        preview.output_file = pngSelected() ? "preview.png" : "preview.jpg";
        preview.job_file.clear();
        preview.frame_count = 1;
        preview.background = false;
        preview.settings_only = false;
        preview.direct_render = false;
        preview.turntable = true;
        preview.output_driver = "qtgui";
        preview.width = s.width;
        preview.height = s.height;
        preview.animation = false;
        path = folder.filePath(QString::fromStdString(preview.output_file));
        // Success needs both a true result and the file on disk, as the window is given the file's
        // path.
        rendered = hub->sceneModel && hub->sceneModel->renderImage(&preview) && QFileInfo::exists(path);
    }
    if (!rendered) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Preview Failed"),
                               tr("Failed to render the preview image."));
        return;
    }
    int chosen = s.quality;
    {
        // The window has its own block, so it is gone before the temporary folder with its picture
        // is removed. The quality is read before the window goes.
        PQualityPreviewWindow window(this, path, s.quality, s.hFrames * s.vFrames);
        PModalDialogs::exec(window);
        chosen = window.quality();
    }
    if (chosen != settings().quality) {
        // Takes the same way as typing: the field, then the slider, then the record. Only after
        // that is the record stored.
        qualityEdit->setText(QStringLiteral("%1").arg(chosen));
        onQualityEditChanged();
        vrSettingChanged();
    }
}

// ---- FTP deployment -------------------------------------------------------------------------

bool PRenderVRWidget::ftpFieldsValid() const
{
    // An unchecked group counts as invalid, so that text left in disabled fields is neither stored
    // nor embedded. A remote root is needed in every case, a user name and password unless the
    // login is anonymous.
    if (!ftpGroup->isChecked())
        return false;
    if (hostEdit->text().isEmpty() || !hostEdit->hasAcceptableInput())
        return false;
    if (remoteRootEdit->text().isEmpty())
        return false;
    return anonymousCheck->isChecked() || (!userEdit->text().isEmpty() && !passwordEdit->text().isEmpty());
}

// All or nothing: while the fields are incomplete the preferences keep their last complete set.
// Half-typed entries therefore never replace working ones.
void PRenderVRWidget::storeFtpPreferences()
{
    PConfigurationContext *c = hub->configuration;
    if (!c || !ftpFieldsValid())
        return;
    c->ftpHost = hostEdit->text();
    c->ftpPort = quint16(portBox->value());
    c->ftpRemoteRoot = remoteRootEdit->text();
    c->ftpUsername = userEdit->text();
    c->ftpPassword = passwordEdit->text();
    c->ftpConfirm = confirmCheck->isChecked();
}

// Two separate stores: the user's preferences, and the scene's record, which takes the FTP data
// only with embedding checked.
void PRenderVRWidget::onFtpEntryEditFinished()
{
    storeFtpPreferences();
    vrSettingChanged();
}

void PRenderVRWidget::onPortChanged(int)
{
    storeFtpPreferences();
    vrSettingChanged();
}

// An empty user name is what marks an anonymous login when loadFtpFields reads the settings back,
// so both fields are cleared and not just disabled.
void PRenderVRWidget::onAnonymousLoginChanged(int state)
{
    const bool anonymous = state == Qt::Checked;
    userEdit->setEnabled(!anonymous);
    passwordEdit->setEnabled(!anonymous);
    if (anonymous) {
        userEdit->clear();
        passwordEdit->clear();
        // Clearing emits no editingFinished, so the change is stored here. On switching back the
        // fields are still empty and would not be valid; their own edits store them later.
        storeFtpPreferences();
    }
    vrSettingChanged();
}

// Goes straight to the configuration, so the choice is kept even while the other FTP fields are
// incomplete.
void PRenderVRWidget::onConfirmDeployChanged(int state)
{
    if (hub->configuration)
        hub->configuration->ftpConfirm = state == Qt::Checked;
}

void PRenderVRWidget::onGenTagChanged(int state)
{
    if (hub->configuration)
        hub->configuration->ftpGenTag = state == Qt::Checked;
}

void PRenderVRWidget::onEmbedSettingsChanged(int state)
{
    // The warning belongs to switching on only. Storing follows in both directions: it puts the
    // FTP data into the scene's record or removes it.
    if (state == Qt::Checked)
        PModalDialogs::message(
            QMessageBox::Warning, this, tr("Embedding settings"),
            tr("Embedding FTP settings into the BIP file will also save username and password, and effectively "
               "another person opening the file will be able to use them as well.\n\nHowever, for personal use "
               "it is an easy way of having multiple deployment settings; one for each model."));
    vrSettingChanged();
}

// Switching the group off discards the settings, both the stored preferences and the fields.
// Switching it on changes nothing until the fields are filled.
void PRenderVRWidget::onFtpToggled(bool enabled)
{
    if (!enabled)
        resetFtpFields();
}

void PRenderVRWidget::onTestFtpSettings()
{
    if (!ftpFieldsValid()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Invalid settings"),
                               tr("Fill out a correct host, username and password and try again."));
        return;
    }
    // Has to come before the test, which reads these preferences.
    storeFtpPreferences();
    vrSettingChanged();
    // A record without a host: the test runs with the preferences just stored.
    testVRFtpSettings(PVRSettings());
}

// The configuration is reset first, so that the fields left with a value show its defaults. Slots
// set off by these changes store no preferences once the group is unchecked, because
// ftpFieldsValid then fails.
void PRenderVRWidget::resetFtpFields()
{
    PConfigurationContext *c = hub->configuration;
    if (c) {
        c->resetFtpSettings();
        remoteRootEdit->setText(c->ftpRemoteRoot);
        portBox->setValue(c->ftpPort);
        confirmCheck->setChecked(c->ftpConfirm);
        genTagCheck->setChecked(c->ftpGenTag);
    }
    // No change, and so no signal, when the call came from onFtpToggled; this is why the two do
    // not call each other endlessly.
    ftpGroup->setChecked(false);
    hostEdit->clear();
    userEdit->clear();
    passwordEdit->clear();
    // If the box was checked, its slot makes the user and password fields usable again.
    anonymousCheck->setChecked(false);
    embedCheck->setChecked(false);
}

void PRenderVRWidget::loadFtpFields()
{
    PVRFtpSettings ftp;
    bool fromScene = false;
    // fromScene comes back with the settings and sets the embed box, so that data found in the
    // scene is embedded again at the next store.
    loadVRFtpSettings(ftp, settings(), &fromScene, hub->configuration);
    {
        // Loading is no edit: no slot runs, no warning shows while the page is built.
        const QSignalBlocker b1(ftpGroup), b2(hostEdit), b3(portBox), b4(remoteRootEdit), b5(anonymousCheck),
            b6(userEdit), b7(passwordEdit), b8(confirmCheck), b9(genTagCheck), b10(embedCheck);
        portBox->setValue(ftp.ftpPort);
        remoteRootEdit->setText(ftp.ftpRemoteRoot);
        confirmCheck->setChecked(ftp.ftpConfirm);
        genTagCheck->setChecked(ftp.ftpGenTag);
        // No host means that no deployment is set up: the group stays as it is and only the
        // general values above are shown.
        if (!ftp.ftpHost.isEmpty()) {
            ftpGroup->setChecked(true);
            embedCheck->setChecked(fromScene);
            hostEdit->setText(ftp.ftpHost);
            // The anonymous login has no flag of its own; it is recognised by the missing user
            // name.
            if (!ftp.ftpUsername.isEmpty()) {
                userEdit->setText(ftp.ftpUsername);
                passwordEdit->setText(ftp.ftpPassword);
            } else {
                anonymousCheck->setChecked(true);
            }
        }
        // The blocked signals kept onAnonymousLoginChanged from running, so the two fields are
        // enabled or disabled by hand.
        const bool anonymous = anonymousCheck->isChecked();
        userEdit->setEnabled(!anonymous);
        passwordEdit->setEnabled(!anonymous);
    }
    // One store after the blockers are gone. The embed box and the fields are complete by now, so
    // collectSettings keeps the scene's FTP data instead of clearing it.
    vrSettingChanged();
}
