#include "rendering/DownloadableImageView.h"

#include "rendering/DraggableImageView.h"
#include "rendering/ImageFileName.h"
#include "rendering/RemoteImageLoader.h"
#include "theme/Theme.h"

#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int saveInset = 8;
constexpr int fadeMs = 200;
} // namespace

DownloadableImageView::DownloadableImageView(const QUrl& url, QWidget* parent,
                                             RemoteImageLoader* loader)
    : Hoverable(parent), m_url(url) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buildPlaceholder();
    m_imageView = new DraggableImageView(this);
    m_imageView->setImageUrl(url);
    m_imageView->hide();
    buildSaveButton();

    applyTheme();
    updateHeight();
    loadImage(loader ? *loader : RemoteImageLoader::shared());
}

// While the image loads: a busy bar over "Loading image...", centred.
void DownloadableImageView::buildPlaceholder() {
    m_placeholder = new QWidget(this);
    auto* column = new QVBoxLayout(m_placeholder);
    column->setContentsMargins(0, placeholderPadding, 0, placeholderPadding);
    column->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(m_placeholder);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    m_label = new QLabel(tr("Loading image..."), m_placeholder);
    m_label->setFont(Theme::font(10));
    m_label->setAlignment(Qt::AlignCenter);
    // Why an image was not loaded may take more than a line of a narrow column.
    m_label->setWordWrap(true);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    column->addWidget(m_label);
}

// "Save" over the image's corner, fading in and out with the pointer.
void DownloadableImageView::buildSaveButton() {
    m_saveButton = new QToolButton(this);
    m_saveButton->setText(tr("Save"));
    m_saveButton->setToolTip(tr("Download Image"));
    m_saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_saveButton->setIcon(Theme::symbol(QStringLiteral("square.and.arrow.down"), Qt::white, 10));
    m_saveButton->setIconSize(QSize(10, 10));
    m_saveButton->setFont(Theme::font(10, QFont::Medium));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    m_saveButton->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: rgba(40, 40, 40, 150); border: none;"
        " border-radius: 12px; padding: 4px 8px; }"));
    m_saveOpacity = new QGraphicsOpacityEffect(m_saveButton);
    m_saveButton->setGraphicsEffect(m_saveOpacity);
    m_saveFade = new QPropertyAnimation(m_saveOpacity, "opacity", this);
    m_saveFade->setDuration(fadeMs);
    m_saveFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_saveFade, &QPropertyAnimation::finished, this, [this] {
        if (!m_saveWanted)
            m_saveButton->hide();
    });
    m_saveButton->hide();
    connect(m_saveButton, &QToolButton::clicked, this, &DownloadableImageView::saveImage);
}

void DownloadableImageView::applyTheme() {
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, Theme::faded(Theme::foreground(), 0.6));
    m_label->setPalette(pal);
    m_imageView->setCornerRadius(Theme::radius());
    update();
}

void DownloadableImageView::loadImage(RemoteImageLoader& loader) {
    if (!RemoteImageLoader::isLoadable(m_url)) {
        // Nothing but http(s) is fetched for an answer; no address at all fails the same way.
        fail();
        return;
    }
    loader.load(m_url, this, [this](const QImage& image) {
        if (image.isNull())
            fail(RemoteImageLoader::refusal());
        else
            setLoaded(image);
    });
}

void DownloadableImageView::setLoaded(const QImage& image) {
    m_image = image;
    m_imageView->setImage(image);
    m_imageView->show();
    m_placeholder->hide();
    setState(State::Loaded);
}

void DownloadableImageView::fail(const QString& why) {
    m_progress->hide();
    m_label->setText(why.isEmpty() ? tr("Image could not be loaded")
                                   : tr("Image not loaded: %1").arg(why));
    setState(State::Failed);
}

void DownloadableImageView::setState(State state) {
    const bool changed = state != m_state;
    m_state = state;
    updateHeight();
    updateSaveButton();
    if (changed)
        emit stateChanged();
}

void DownloadableImageView::setBaseWidth(int width) {
    if (width <= 0 || width == m_baseWidth)
        return;
    m_baseWidth = width;
    updateHeight();
}

QRect DownloadableImageView::imageRect() const {
    const QRect area = contentsRect();
    if (m_image.isNull())
        return area;
    const QSizeF natural = m_image.deviceIndependentSize();
    const qreal width = qMin<qreal>(area.width(), natural.width());
    const qreal height = natural.width() > 0 ? width * natural.height() / natural.width() : 0;
    return QRect(area.left(), area.top(), qRound(width), qRound(height));
}

void DownloadableImageView::updateHeight() {
    const QMargins margins = contentsMargins();
    int height = 0;
    if (m_state == State::Loaded) {
        const QSizeF natural = m_image.deviceIndependentSize();
        const qreal width = qMin<qreal>(m_baseWidth, natural.width());
        height = natural.width() > 0 ? qRound(width * natural.height() / natural.width()) : 0;
    } else {
        height = m_placeholder->heightForWidth(m_baseWidth);
        if (height < 0)
            height = m_placeholder->sizeHint().height();
    }
    setFixedHeight(height + margins.top() + margins.bottom());
    layoutChildren();
}

void DownloadableImageView::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void DownloadableImageView::layoutChildren() {
    m_placeholder->setGeometry(contentsRect());
    const QRect image = imageRect();
    m_imageView->setGeometry(image);
    const QSize button = m_saveButton->sizeHint();
    m_saveButton->setGeometry(image.right() + 1 - saveInset - button.width(),
                              image.bottom() + 1 - saveInset - button.height(), button.width(),
                              button.height());
}

void DownloadableImageView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ContentsRectChange)
        updateHeight();
    else if (event->type() == QEvent::StyleChange)
        applyTheme();
    Hoverable::changeEvent(event);
}

void DownloadableImageView::paintEvent(QPaintEvent*) {
    if (m_state == State::Loaded)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Theme::radius();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(contentsRect()), radius, radius);
    painter.fillPath(shape, QColor(0, 0, 0, 26));
}

void DownloadableImageView::hoverChanged(bool) {
    updateSaveButton();
}

void DownloadableImageView::updateSaveButton() {
    // The button fades in and out with the pointer, and only over a loaded image. It keeps its own
    // fade rather than the hover's: an image that arrives under the pointer fades its button in.
    const bool wanted = isHovered() && m_state == State::Loaded;
    if (wanted == m_saveWanted)
        return;
    m_saveWanted = wanted;
    m_saveFade->stop();
    m_saveFade->setStartValue(m_saveButton->isVisible() ? m_saveOpacity->opacity() : 0.0);
    m_saveFade->setEndValue(wanted ? 1.0 : 0.0);
    if (wanted) {
        m_saveButton->show();
        m_saveButton->raise();
    }
    m_saveFade->start();
}

QString DownloadableImageView::proposedSaveName() const {
    if (m_url.isEmpty())
        return QStringLiteral("image.png");
    return ImageFileName::fromUrl(m_url, QStringLiteral("image.png"));
}

void DownloadableImageView::saveImage() {
    if (m_image.isNull())
        return;
    auto* dialog = new QFileDialog(window(), tr("Choose where to save your generated image"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(tr("PNG image (*.png)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(proposedSaveName());
    // The dialog asks before replacing an existing file.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty())
            saveImageTo(path);
    });
    dialog->open();
}

bool DownloadableImageView::saveImageTo(const QString& path) const {
    if (m_image.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    return writer.write(m_image) && file.commit();
}
