/*
 * Keeps a push button's icon, picture number and checked face colour together through its setters;
 * the colour is applied as a style sheet that ApplyFace rebuilds.
 */
#include "Platform/Ui/PictureButton.h"

#include <QPixmap>

#include "Platform/Ui/ImageRes.h"

namespace ui {

PictureButton::PictureButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    // A mouse press does not take the focus from another control.
    setFocusPolicy(Qt::TabFocus);
}

PictureButton::PictureButton(const QString& text, QWidget* parent) : PictureButton(parent) { setText(text); }

void PictureButton::SetImage(const QImage& image) {
    m_imageId = 0;
    if (image.isNull()) {
        setIcon(QIcon());
        return;
    }
    setIcon(QIcon(QPixmap::fromImage(image)));
    setIconSize(image.size());
}

void PictureButton::SetImage(const ImageRes* library, int id) {
    const QImage image = library ? library->Bitmap(id) : QImage();
    SetImage(image);
    // Set last, because the overload above clears the number; it stays 0 when no picture was
    // found.
    m_imageId = image.isNull() ? 0 : id;
}

void PictureButton::SetCheckedFaceColour(QColor colour) {
    m_checkedFace = colour;
    ApplyFace();
}

void PictureButton::SetCheck(bool checked) {
    // Qt ignores setChecked on a button that is not checkable.
    setCheckable(true);
    setChecked(checked);
    ApplyFace();
}

void PictureButton::ApplyFace() {
    if (m_checkedFace.isValid() && isChecked())
        setStyleSheet(QString("QPushButton { background-color: %1; }").arg(m_checkedFace.name()));
    else
        setStyleSheet(QString());
}

}  // namespace ui
