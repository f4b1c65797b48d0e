#pragma once

// Touch buttons: a push button that shows a picture (by number from ImageRes,
// or any image) with or without a caption, and that can show a checked state
// in a face colour of its own.

#include <QColor>
#include <QImage>
#include <QPushButton>

#include "Platform/Export.h"

namespace ui {

class ImageRes;

class STRIVEL_API PictureButton : public QPushButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    explicit PictureButton(const QString& text, QWidget* parent = nullptr);

    // Shows `image` at its own size; a null image removes the picture.
    void SetImage(const QImage& image);
    // Picture `id` of `library` (no picture when the library is null or lacks it).
    void SetImage(const ImageRes* library, int id);
    bool HasImage() const { return !icon().isNull(); }
    int ImageId() const { return m_imageId; }

    // The face colour while checked; invalid = the style's.
    void SetCheckedFaceColour(QColor colour);
    void SetCheck(bool checked);

private:
    void ApplyFace();

    int m_imageId = 0;
    QColor m_checkedFace;
};

}  // namespace ui
